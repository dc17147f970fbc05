/*
 * Runs one check for updates, reports the items with nothing to fetch, follows the queued ones and
 * ends with a JSON summary. The order around the queue's scope matters: it is empty during the
 * check, then set to the queued ids, and only after that is the queue resumed.
 */
#include "engine/update_all.h"

#include <ostream>
#include <set>

#include "engine/download_manager.h"
#include "engine/self_test_list.h"

namespace bkf {

int update_all(DownloadManager& manager, std::ostream& out, std::chrono::milliseconds poll_interval,
               const StopWait& wait_for_stop)
{
    // Only the updates this run queues are run: entries the window left waiting in the queue stay
    // waiting for the window.
    manager.set_queue_scope(std::set<std::string>{});
    // Has to be read before the check, which adds to the queue. An id that was waiting already may
    // be in `check.queued` too, but it stays out of `added`.
    const std::set<std::string> queued_before = queued_ids(manager);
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
    std::set<std::string> added;
    for (const std::string& id : queued) {
        if (!queued_before.contains(id)) {
            added.insert(id);
        }
    }
    const std::optional<int> stop_status =
        follow_queued(manager, queued, added, out, poll_interval, wait_for_stop, summary);
    out << format_snapshot_json(summary.to_json()) << '\n' << std::flush;
    // The summary is printed for a stopped run as well; the stop's status then takes precedence
    // over 0 or 1.
    if (stop_status) {
        return *stop_status;
    }
    return summary.succeeded() ? 0 : 1;
}

}  // namespace bkf
