#include "engine/self_test_list.h"

#include <exception>
#include <ostream>

#include "engine/download_manager.h"
#include "engine/workshop_collection.h"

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

int self_test_list(DownloadManager& manager, const AddressList& list, std::ostream& out,
                   std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop)
{
    nlohmann::ordered_json completed = nlohmann::ordered_json::array();
    nlohmann::ordered_json failed = nlohmann::ordered_json::array();
    nlohmann::ordered_json not_run = nlohmann::ordered_json::array();
    for (const std::string& piece : list.rejected) {
        failed.push_back({{"id", piece}, {"access", ""}, {"message", manager.t("invalidUrl")}});
    }
    std::optional<int> stop_status;
    for (const QueueEntry& item : list.items) {
        if (stop_status) {
            not_run.push_back(item.id);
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
        const nlohmann::ordered_json snapshot = end.snapshot.value_or(nlohmann::ordered_json::object());
        if (refusal.empty() && snapshot.value("state", std::string()) == "completed") {
            completed.push_back(item.id);
        } else {
            failed.push_back(
                {{"id", item.id},
                 {"access", access_of(snapshot)},
                 {"message", refusal.empty() ? snapshot.value("phaseMessage", std::string()) : refusal}});
        }
    }
    const nlohmann::ordered_json summary{
        {"summary", {{"completed", completed}, {"failed", failed}, {"notRun", not_run}}}};
    out << format_snapshot_json(summary) << '\n' << std::flush;
    if (stop_status) {
        return *stop_status;
    }
    return failed.empty() && not_run.empty() ? 0 : 1;
}

}  // namespace bkf
