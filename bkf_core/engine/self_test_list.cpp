#include "engine/self_test_list.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <thread>

#include "engine/download_manager.h"
#include "engine/download_session.h"
#include "engine/workshop_collection.h"
#include "i18n/text_placeholders.h"

namespace bkf {

namespace {

// How often a wait for an item's turn in the queue looks again.
constexpr std::chrono::milliseconds QUEUE_LOOK{20};
// How often a wait for the queue to finish an ended entry looks again (a matter of milliseconds).
constexpr std::chrono::milliseconds SETTLE_LOOK{2};

// The queue's entry of `id` (see queue_snapshot); null when the queue does not hold it.
nlohmann::ordered_json queue_entry(DownloadManager& manager, const std::string& id)
{
    for (const nlohmann::ordered_json& entry : manager.queue_snapshot()) {
        if (entry.value("id", std::string()) == id) {
            return entry;
        }
    }
    return nullptr;
}

// The entry has a session of this run, or ended without one (its address named no item).
bool has_started(const nlohmann::ordered_json& entry)
{
    const std::string state = entry.value("state", std::string());
    return entry.contains("jobId") || (state != "waiting" && state != "running");
}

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
                            std::string_view community_base, bool with_required)
{
    std::string text;
    for (const std::string& argument : arguments) {
        text += argument;
        text += '\n';
    }
    AddressList list = read_items_named(http, text, t, community_base);
    if (!with_required || list.items.empty()) {
        return list;
    }
    std::vector<std::string> ids;
    for (const QueueEntry& item : list.items) {
        ids.push_back(item.id);
    }
    const RequiredItems required = read_required_items(http, ids, t);
    for (const std::string& id : required.ids) {
        list.items.push_back({id, std::string(community_base) + "/sharedfiles/filedetails/?id=" + id});
    }
    list.required_by = required.required_by;
    list.required_not_read = required.unreadable;
    list.required_not_read.insert(list.required_not_read.end(), required.left_out.begin(),
                                  required.left_out.end());
    return list;
}

void RunSummary::add_required(const std::string& id, const std::string& by)
{
    required_by_[id] = by;
    required_.push_back({{"id", id}, {"requiredBy", by}});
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
    (required_by_.contains(id) ? required_failed_ : failed_)
        .push_back({{"id", id}, {"access", access}, {"message", message}});
}

nlohmann::ordered_json RunSummary::to_json() const
{
    nlohmann::ordered_json summary{
        {"completed", completed_}, {"upToDate", up_to_date_}, {"failed", failed_}, {"notRun", not_run_}};
    if (!not_on_steam_.empty()) {
        summary["notOnSteam"] = not_on_steam_;
    }
    if (!required_.empty() || !required_not_read_.empty()) {
        summary["required"] = required_;
        summary["requiredFailed"] = required_failed_;
        summary["requiredNotRead"] = required_not_read_;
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

std::optional<int> follow_queued(DownloadManager& manager, const std::vector<std::string>& ids,
                                 const std::set<std::string>& added, std::ostream& out,
                                 std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop,
                                 RunSummary& summary)
{
    const StopWait stop_arrived = wait_for_stop ? wait_for_stop : [](std::chrono::milliseconds limit) {
        std::this_thread::sleep_for(limit);
        return std::optional<int>();
    };
    // On a stop nothing more starts, and the run's own entries that have not started leave the
    // queue (before the running one is cancelled, so that its end starts none of them); entries
    // that were in the queue before the run wait as they were.
    const auto stop_from = [&manager, &ids, &added](std::size_t first) {
        manager.set_queue_scope(std::set<std::string>{});
        std::vector<std::string> unstarted;
        for (std::size_t i = first; i < ids.size(); ++i) {
            if (added.contains(ids[i])) {
                unstarted.push_back(ids[i]);
            }
        }
        manager.remove_from_queue(unstarted);
    };
    // The session ends a moment before its worker finishes the entry in the queue (in the same
    // write that starts the next one): until then the entry runs, and a program that ended now
    // would find it waiting at its next start. Asked after a cancel and at the end of the run.
    const auto settle = [&manager](const std::string& id) {
        const auto running = [&manager, &id] {
            const nlohmann::ordered_json entry = queue_entry(manager, id);
            return entry.is_object() && entry.value("state", std::string()) == "running";
        };
        const auto limit = std::chrono::steady_clock::now() + SELF_TEST_CANCEL_LIMIT;
        while (running() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(SETTLE_LOOK);
        }
    };
    std::optional<int> stop_status;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        nlohmann::ordered_json entry = queue_entry(manager, id);
        while (!stop_status && !entry.is_null() && !has_started(entry)) {
            if ((stop_status = stop_arrived(QUEUE_LOOK))) {
                stop_from(i);
            }
            entry = queue_entry(manager, id);
        }
        if (stop_status && entry.contains("jobId")) {
            // It ran before its turn here (a shared run of its game), or started as the stop came.
            const std::string job = entry["jobId"].get<std::string>();
            const std::optional<nlohmann::ordered_json> ended = manager.get_session(job);
            if (ended && ended->value("state", std::string()) == STATE_COMPLETED) {
                summary.add_end(id, SelfTestEnd{0, ended, stop_status});
                continue;
            }
            manager.cancel_download(job);
            settle(id);
        }
        if (stop_status || entry.is_null()) {
            summary.add_not_run(id);  // stopped before its turn, or taken out of the queue meanwhile
            continue;
        }
        if (!entry.contains("jobId")) {
            summary.add_failed(id, "", manager.t("invalidUrl"));
            continue;
        }
        const std::string job_id = entry["jobId"].get<std::string>();
        if (const auto first = manager.get_session(job_id)) {
            out << format_snapshot_json(*first) << '\n' << std::flush;
        }
        const StopWait stop_then_leave = [&](std::chrono::milliseconds limit) {
            const std::optional<int> status = stop_arrived(limit);
            if (status) {
                stop_from(i + 1);
            }
            return status;
        };
        const SelfTestEnd end = follow_download(manager, job_id, out, poll_interval, stop_then_leave);
        stop_status = end.stop_request;
        summary.add_end(id, end);
    }
    for (const std::string& id : ids) {
        settle(id);  // at most the one that ran last is still finishing
    }
    return stop_status;
}

std::set<std::string> queued_ids(DownloadManager& manager)
{
    std::set<std::string> ids;
    for (const nlohmann::ordered_json& entry : manager.queue_snapshot()) {
        ids.insert(entry.value("id", std::string()));
    }
    return ids;
}

int self_test_list(DownloadManager& manager, const AddressList& list, std::ostream& out,
                   std::chrono::milliseconds poll_interval, const StopWait& wait_for_stop)
{
    RunSummary summary;
    for (const std::string& piece : list.rejected) {
        summary.add_failed(piece, "", manager.t("invalidUrl"));
    }
    add_collections_not_read(summary, manager, list);
    for (const QueueEntry& item : list.items) {
        if (const auto by = list.required_by.find(item.id); by != list.required_by.end()) {
            summary.add_required(item.id, by->second);
        }
    }
    for (const std::string& id : list.required_not_read) {
        summary.add_required_not_read(id);
    }
    std::vector<std::string> ids;
    for (const QueueEntry& item : list.items) {
        ids.push_back(item.id);
    }
    const std::vector<std::string> up_to_date = manager.up_to_date_items(ids);
    std::vector<QueueEntry> to_run;
    std::vector<std::string> run_ids;
    for (const QueueEntry& item : list.items) {
        if (std::find(up_to_date.begin(), up_to_date.end(), item.id) != up_to_date.end()) {
            out << up_to_date_line(manager, item.id) << '\n' << std::flush;
            summary.add_up_to_date(item.id);
        } else {
            to_run.push_back(item);
            run_ids.push_back(item.id);
        }
    }
    const std::set<std::string> queued_before = queued_ids(manager);
    std::set<std::string> added;
    for (const std::string& id : run_ids) {
        if (!queued_before.contains(id)) {
            added.insert(id);
        }
    }
    // Only these items start: entries the window left waiting in the queue wait for the window.
    manager.set_queue_scope(std::set<std::string>(run_ids.begin(), run_ids.end()));
    manager.queue_with_details(std::move(to_run));
    const std::optional<int> stop_status =
        follow_queued(manager, run_ids, added, out, poll_interval, wait_for_stop, summary);
    // One still running (its cancel refused) stays.
    manager.remove_from_queue(std::vector<std::string>(added.begin(), added.end()));
    out << format_snapshot_json(summary.to_json()) << '\n' << std::flush;
    if (stop_status) {
        return *stop_status;
    }
    return summary.succeeded() ? 0 : 1;
}

}  // namespace bkf
