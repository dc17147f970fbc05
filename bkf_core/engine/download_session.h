// One download job: the record the manager creates for an accepted Workshop address and the
// worker fills in, its item, access and diagnostics sub-records, and the snapshot that the window
// and the self-test read. Also the rule that takes the item's file id from an address.
//
// Locking: every write of a field holds `lock` (re-entrant). Reads that combine fields hold it too.
// The manager's lock may be held while `lock` is taken, never the other way round, and nothing
// waits for a process, the network or a file copy while holding `lock`.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_size.h"

namespace bkf {

// The running SteamCMD process (defined with the platform's process seam).
class ChildProcess;

// Life states of a session. `completed` and `failed` are final.
inline constexpr std::string_view STATE_QUEUED = "queued";
inline constexpr std::string_view STATE_RUNNING = "running";
inline constexpr std::string_view STATE_COMPLETED = "completed";
inline constexpr std::string_view STATE_FAILED = "failed";

// Steps of a download; each one also selects the phase message.
inline constexpr std::string_view PHASE_METADATA = "metadata";
inline constexpr std::string_view PHASE_CHECKING_ACCESS = "checking_access";
inline constexpr std::string_view PHASE_STARTING = "starting";
// SteamCMD updates itself before it reads its commands (its first start, a new build of Valve's).
inline constexpr std::string_view PHASE_UPDATING_STEAMCMD = "updating_steamcmd";
inline constexpr std::string_view PHASE_RECONFIGURING = "reconfiguring";
inline constexpr std::string_view PHASE_VALIDATING = "validating";
inline constexpr std::string_view PHASE_PREALLOCATING = "preallocating";
inline constexpr std::string_view PHASE_DOWNLOADING = "downloading";
inline constexpr std::string_view PHASE_STAGING = "staging";
inline constexpr std::string_view PHASE_COMMITTING = "committing";
inline constexpr std::string_view PHASE_COMPLETED = "completed";
inline constexpr std::string_view PHASE_FAILED = "failed";

inline constexpr std::string_view PROGRESS_INDETERMINATE = "indeterminate";
inline constexpr std::string_view PROGRESS_DETERMINATE = "determinate";

// Access status values; each is also the key of its short label in the built-in texts.
inline constexpr std::string_view ACCESS_CHECKING = "checking";
inline constexpr std::string_view ACCESS_SUPPORTED = "supported";
inline constexpr std::string_view ACCESS_RESTRICTED = "restricted";
inline constexpr std::string_view ACCESS_PRIVATE = "private";
inline constexpr std::string_view ACCESS_BANNED = "banned";
inline constexpr std::string_view ACCESS_LICENSE_REQUIRED = "license_required";
inline constexpr std::string_view ACCESS_UNKNOWN = "unknown";

// Most entries kept in the diagnostics ring.
inline constexpr std::size_t DIAGNOSTICS_RING_SIZE = 40;

// What is known about the Workshop item (snapshot keys in member order).
struct WorkshopItem {
    std::string file_id;
    std::string app_id;
    std::string app_name;
    std::string title;
    std::string file_name;
    std::int64_t file_size_bytes = 0;
    std::string file_size_text = "0 KB";
    std::string file_url;
    std::string preview_url;
    std::string workshop_url;
    std::string description;
    // Steam's time of the item's last change (seconds since 1970) in the details the download
    // used; 0 when the details gave none. Recorded with the delivered item, not in the snapshot.
    std::int64_t time_updated = 0;

    nlohmann::ordered_json to_json() const;
};

// Whether the item can be downloaded, and the sentence that says why not.
struct AccessRecord {
    std::string status{ACCESS_CHECKING};
    std::string message;

    nlohmann::ordered_json to_json() const;
};

// Evidence collected from SteamCMD and the direct download.
struct Diagnostics {
    std::string last_workshop_result;
    std::string last_scheduler_result;
    std::string last_error;
    // Where the runtime folder's SteamCMD came from (steamcmd_origin_name) and that folder.
    std::string steamcmd_origin;
    std::string steamcmd_folder;
    // "[" source "] " text, newest last, at most DIAGNOSTICS_RING_SIZE entries.
    std::deque<std::string> process_output;
};

// Where SteamCMD's own update stands, as its bootstrapper's console lines tell: `checking` for
// an update, `updating` (downloading or installing it), or neither. Sizes in KB, 0 when not known.
struct SteamcmdUpdate {
    enum class Stage { none, checking, updating };
    Stage stage = Stage::none;
    std::uint64_t done_kb = 0;
    std::uint64_t total_kb = 0;
};

// Byte offsets up to which SteamCMD's two logs have been read.
struct LogOffsets {
    std::uint64_t content = 0;
    std::uint64_t workshop = 0;
};

class DownloadSession {
public:
    DownloadSession(std::string id, std::string source_url, std::string file_id);
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    // A copy of the session in its fixed shape, taken under `lock`: jobId, state, phase,
    // phaseMessage, progressMode, progressPercent (one decimal), downloadPath, item, access and the
    // three diagnostics texts.
    nlohmann::ordered_json snapshot() const;

    // True while the session is `queued` or `running` (takes `lock`).
    bool is_active() const;

    // Ends the session as completed with its files in `folder`: state and phase `completed`,
    // progress 100.0, access `supported`. The texts are looked up by the caller, before it calls
    // (takes `lock`). A cancellation that arrived meanwhile wins: the session ends `failed` with the
    // cancellation's texts instead, and the result is false.
    bool mark_completed(std::string folder, std::string supported_message, std::string completed_message);

    // The point of no return of a download whose files have arrived: from here on they are put in
    // place and recorded, and a cancellation is refused (the download completes). False, and
    // nothing changes, when a cancellation came first (takes `lock`).
    bool begin_delivery();

    // Wakes every caller of wait_for_change. Called after a change that a snapshot shows (a new
    // phase, the percentage, the end), with or without `lock` held.
    void notify_changed();
    // How many changes have been announced so far (takes `lock`).
    std::uint64_t change_count() const;
    // Waits up to `limit` until more than `seen` changes have been announced; returns the count
    // then (equal to `seen` when the time ran out). Must be called without `lock` held.
    std::uint64_t wait_for_change(std::uint64_t seen, std::chrono::milliseconds limit) const;

    const std::string id;
    const std::string source_url;
    const std::string file_id;
    const double created_at;
    double updated_at;
    std::string state{STATE_QUEUED};
    std::string phase{PHASE_METADATA};
    std::string progress_mode{PROGRESS_INDETERMINATE};
    double progress_percent = 0.0;
    std::string phase_message;
    std::optional<std::string> download_path;
    std::optional<int> exit_code;
    WorkshopItem item;
    AccessRecord access;
    Diagnostics diagnostics;
    std::int64_t expected_bytes = 0;
    std::int64_t progress_bytes = 0;
    // The item's two runtime folders as the last walk found them (downloads/APP/ID and
    // content/APP/ID). Bytes moving from one to the other, or any change of either, show that
    // SteamCMD is at work even when the larger of the two does not grow.
    platform::TreeMeasure downloading_disk;
    platform::TreeMeasure delivered_disk;
    LogOffsets log_offsets;
    std::vector<std::string> phase_tokens;
    bool direct_output = false;
    // Which SteamCMD run of a download that carries on after Steam's timeout this is (1: the first).
    int download_run = 1;
    // Set once a run carried on from what an earlier run left in the downloads folder: from then on
    // that partial download is kept on every way the download ends but success, for the next try.
    bool carried_on = false;
    // The bytes of the partial download a cancellation kept for the next try.
    std::uint64_t partial_kept_bytes = 0;
    // Console lines (and prompts) read from the running SteamCMD; a run whose count, logs and bytes
    // stay still has stalled.
    std::uint64_t console_lines = 0;
    // The last console line waits for the user (a Steam Guard code being checked, a login to be
    // confirmed in the phone app): a quiet spell then is no stall.
    bool awaiting_user = false;
    // SteamCMD's own update during this run (set by the console reader, shown by the progress pass).
    SteamcmdUpdate steamcmd_update;
    // Set by begin_delivery; a cancellation is refused from then on.
    bool delivering = false;
    // Set once by a cancellation, never cleared; read without the lock between chunks and lines.
    std::atomic<bool> cancel_requested{false};
    std::shared_ptr<ChildProcess> process_handle;
    mutable std::recursive_mutex lock;

private:
    std::uint64_t changes_ = 0;  // under `lock`
    mutable std::condition_variable_any changed_;
};

// Seconds since the epoch, with fractions, for `created_at` and `updated_at`.
double unix_time_now();

// A random version 4 UUID in its 36-character lower-case hyphenated form.
std::string new_session_id();

// The percentage as snapshots show it: rounded to one decimal place (ties to even).
double round_percent(double percent);

// The Steam Community base address: `BKF_COMMUNITY_URL` when set and not empty, else
// https://steamcommunity.com; without a trailing slash.
std::string community_base_url();

// The item's page on the Steam Community site.
std::string workshop_item_url(std::string_view file_id);

// The decimal digits after the first "?id=" or "&id=" that is followed by at least one digit
// (case-sensitive; scheme, host and path are not examined). No value when there is none, or when
// they are more than a Steam id has (is_steam_id).
std::optional<std::string> extract_published_file_id(std::string_view workshop_url);

}  // namespace bkf
