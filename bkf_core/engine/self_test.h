// The windowless run: one download, its progress as status lines and its snapshots as JSON.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bkf {

class DownloadManager;

// The snapshot as the self-test prints it: two-space indentation, keys in the snapshot's order,
// non-ASCII characters as they are.
std::string format_snapshot_json(const nlohmann::ordered_json& snapshot);

// "state=running phase=downloading progress=42.7 access=checking".
std::string format_status_line(const nlohmann::ordered_json& snapshot);

// A percentage with at least one digit after the point (0.0, 42.7, 100.0).
std::string format_percent(double percent);

// Waits up to the given time for a request to stop the program (Ctrl+C, SIGTERM); returns the exit
// status the program then ends with, nothing while none has arrived.
using StopWait = std::function<std::optional<int>(std::chrono::milliseconds)>;

// How long a stopped self-test waits for the cancelled download to end after its cancel (which
// itself waits for SteamCMD to stop).
inline constexpr std::chrono::seconds SELF_TEST_CANCEL_LIMIT{10};

// Longest wait on the session between two looks for a stop request.
inline constexpr std::chrono::milliseconds SELF_TEST_STOP_CHECK{100};

// Starts the download and prints a status line every `poll_interval` until it ends, and its end as
// soon as the session announces it. Returns 0 when it completed, 1 otherwise. A refused address
// passes its error on (nothing is printed then).
//
// `wait_for_stop` is asked (with no wait) for a stop request at least every SELF_TEST_STOP_CHECK
// (empty: no request ever comes). A stop request cancels the download (SteamCMD stopped, the half copy
// removed), waits up to SELF_TEST_CANCEL_LIMIT for it to end, prints the last status line and snapshot like
// any other end, and returns the request's exit status. A download whose files are already being put
// in place refuses the cancel: it is waited for, printed and returned as it ended (0 when completed).
int self_test(DownloadManager& manager, const std::string& workshop_url, std::ostream& out,
              std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
              const StopWait& wait_for_stop = {});

// How one item's self-test ended: its exit status, its last snapshot (none when the session was
// gone) and the exit status a stop request asked for, when one ended it.
struct SelfTestEnd {
    int status = 1;
    std::optional<nlohmann::ordered_json> snapshot;
    std::optional<int> stop_request;
};
// self_test, telling how the item ended.
SelfTestEnd self_test_item(DownloadManager& manager, const std::string& workshop_url, std::ostream& out,
                           std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
                           const StopWait& wait_for_stop = {});

// The part of self_test_item after the start: follows the started download `job_id` (its first
// snapshot already printed) to its end as self_test does.
SelfTestEnd follow_download(DownloadManager& manager, const std::string& job_id, std::ostream& out,
                            std::chrono::milliseconds poll_interval = std::chrono::seconds(1),
                            const StopWait& wait_for_stop = {});

}  // namespace bkf
