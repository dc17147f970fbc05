#include "engine/update_all.h"

#include <ostream>
#include <set>
#include <thread>

#include "engine/download_manager.h"
#include "engine/self_test_list.h"

namespace bkf {

namespace {

// How often a wait for an item's turn in the queue looks again.
constexpr std::chrono::milliseconds QUEUE_LOOK{20};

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

}  // namespace

int update_all(DownloadManager& manager, std::ostream& out, std::chrono::milliseconds poll_interval,
               const StopWait& wait_for_stop)
{
    const StopWait stop_arrived = wait_for_stop ? wait_for_stop : [](std::chrono::milliseconds limit) {
        std::this_thread::sleep_for(limit);
        return std::optional<int>();
    };
    // Only the updates this run queues are run: entries the window left waiting in the queue stay
    // waiting for the window.
    manager.set_queue_scope(std::set<std::string>{});
    const UpdateCheck check = manager.check_for_updates();
    RunSummary summary;
    for (const std::string& id : check.up_to_date) {
        out << up_to_date_line(manager, id) << '\n' << std::flush;
        summary.add_up_to_date(id);
    }
    for (const std::string& id : check.not_on_steam) {
        out << id << ": " << manager.t("itemNoAvariable") << '\n' << std::flush;
        summary.add_not_on_steam(id);
    }
    const std::vector<std::string>& queued = check.queued;
    manager.set_queue_scope(std::set<std::string>(queued.begin(), queued.end()));
    manager.resume_queue();
    // On a stop, the items that have not started leave the queue before the running one is
    // cancelled, so that its end starts none of them.
    const auto leave_queue_from = [&manager, &queued](std::size_t first) {
        for (std::size_t i = first; i < queued.size(); ++i) {
            manager.remove_from_queue(queued[i]);
        }
    };
    std::optional<int> stop_status;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const std::string& id = queued[i];
        nlohmann::ordered_json entry = queue_entry(manager, id);
        while (!stop_status && !entry.is_null() && !has_started(entry)) {
            if ((stop_status = stop_arrived(QUEUE_LOOK))) {
                leave_queue_from(i);
            }
            entry = queue_entry(manager, id);
        }
        if (stop_status && entry.contains("jobId")) {
            manager.cancel_download(entry["jobId"].get<std::string>());  // it started as the stop came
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
                leave_queue_from(i + 1);
            }
            return status;
        };
        const SelfTestEnd end = follow_download(manager, job_id, out, poll_interval, stop_then_leave);
        stop_status = end.stop_request;
        summary.add_end(id, end);
    }
    out << format_snapshot_json(summary.to_json()) << '\n' << std::flush;
    if (stop_status) {
        return *stop_status;
    }
    return summary.succeeded() ? 0 : 1;
}

}  // namespace bkf
