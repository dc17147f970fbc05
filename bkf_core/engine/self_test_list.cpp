#include "engine/self_test_list.h"

#include <exception>
#include <ostream>

#include "engine/download_manager.h"
#include "engine/workshop_collection.h"
#include "i18n/text_placeholders.h"

namespace bkf {

namespace {

std::string access_of(const nlohmann::ordered_json& snapshot)
{
    const auto access = snapshot.find("access");
    if (access == snapshot.end() || !access->is_object()) {
        return {};
    }
    return access->value("status", std::string());
}

}  // namespace

AddressList self_test_items(HttpClient& http, const std::vector<std::string>& arguments, const TextLookup& t,
                            std::string_view community_base)
{
    std::string text;
    for (const std::string& argument : arguments) {
        text += argument;
        text += '\n';
    }
    return read_items_named(http, text, t, community_base);
}

void RunSummary::add_end(const std::string& id, const SelfTestEnd& end, const std::string& refusal)
{
    const nlohmann::ordered_json snapshot = end.snapshot.value_or(nlohmann::ordered_json::object());
    if (refusal.empty() && snapshot.value("state", std::string()) == "completed") {
        completed_.push_back(id);
    } else {
        add_failed(id, access_of(snapshot),
                   refusal.empty() ? snapshot.value("phaseMessage", std::string()) : refusal);
    }
}

void RunSummary::add_failed(const std::string& id, const std::string& access, const std::string& message)
{
    failed_.push_back({{"id", id}, {"access", access}, {"message", message}});
}

nlohmann::ordered_json RunSummary::to_json() const
{
    nlohmann::ordered_json summary{
        {"completed", completed_}, {"upToDate", up_to_date_}, {"failed", failed_}, {"notRun", not_run_}};
    if (!not_on_steam_.empty()) {
        summary["notOnSteam"] = not_on_steam_;
    }
    return {{"summary", std::move(summary)}};
}

void add_collections_not_read(RunSummary& summary, DownloadManager& manager, const AddressList& list)
{
    for (const std::string& id : list.unreadable) {
        summary.add_failed(id, "", manager.t("collectionUnreadable"));
    }
    const std::string left_out =
        fill_placeholder(manager.t("collectionLeftOut"), "count", std::to_string(COLLECTIONS_LIMIT));
    for (const std::string& id : list.left_out) {
        summary.add_failed(id, "", left_out);
    }
}

std::string up_to_date_line(DownloadManager& manager, const std::string& id)
{
    return id + ": " + manager.t("itemUpToDate");
}

int self_test_list(DownloadManager& manager, const AddressList& list, std::ostream& out,
                   std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop)
{
    RunSummary summary;
    for (const std::string& piece : list.rejected) {
        summary.add_failed(piece, "", manager.t("invalidUrl"));
    }
    add_collections_not_read(summary, manager, list);
    std::vector<std::string> ids;
    for (const QueueEntry& item : list.items) {
        ids.push_back(item.id);
    }
    const std::vector<std::string> up_to_date = manager.up_to_date_items(ids);
    std::optional<int> stop_status;
    for (const QueueEntry& item : list.items) {
        if (std::find(up_to_date.begin(), up_to_date.end(), item.id) != up_to_date.end()) {
            out << up_to_date_line(manager, item.id) << '\n' << std::flush;
            summary.add_up_to_date(item.id);
            continue;
        }
        if (stop_status) {
            summary.add_not_run(item.id);
            continue;
        }
        SelfTestEnd end;
        std::string refusal;
        try {
            end = self_test_item(manager, item.address, out, poll_interval, wait_for_stop);
        } catch (const std::exception& error) {
            refusal = error.what();
        }
        if (end.stop_request) {
            // The rest is not run; the item itself counts as it ended (its files may have been
            // put in place before the stop could cancel it).
            stop_status = end.stop_request;
        }
        summary.add_end(item.id, end, refusal);
    }
    out << format_snapshot_json(summary.to_json()) << '\n' << std::flush;
    if (stop_status) {
        return *stop_status;
    }
    return summary.succeeded() ? 0 : 1;
}

}  // namespace bkf
