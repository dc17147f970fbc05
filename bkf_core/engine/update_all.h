// The windowless "bring my downloaded items up to date": a check for updates, then the queue's
// run of the items it queued, each followed as the self-test follows one, then one summary.
#pragma once

#include <chrono>
#include <iosfwd>

#include "engine/self_test.h"

namespace bkf {

class DownloadManager;

// Checks for updates (DownloadManager::check_for_updates; its error passes to the caller), prints
// a line for each item that is up to date (up_to_date_line) and for each that Steam no longer
// shows (its files stay), follows each queued item through the queue to its end (its snapshots and
// status lines as self_test prints them), then prints the summary (RunSummary). Only the items it
// queued run: other entries of the queue (the window's) wait for the window. Returns 0 when none failed. A
// stop request ends the item in progress, takes the queued items that have not started out of the queue (they
// are listed as not run) and returns the request's status.
int update_all(DownloadManager& manager, std::ostream& out,
               std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
               const StopWait& wait_for_stop = {});

}  // namespace bkf
