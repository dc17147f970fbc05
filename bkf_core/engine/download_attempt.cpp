// One SteamCMD run of a download: the link that sends its files into the item folder, the run
// itself with its readers, and, when files arrived, putting them in place and filing the result.
#include <algorithm>
#include <chrono>

#include "engine/download_manager.h"
#include "engine/download_pipeline_steps.h"
#include "engine/download_session.h"
#include "engine/failure_signals.h"
#include "engine/item_folder_swap.h"
#include "engine/progress_tracking.h"
#include "engine/steamcmd.h"
#include "engine/steamcmd_update.h"
#include "platform/process.h"
#include "storage/file_ops.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

constexpr auto REFRESH_INTERVAL = std::chrono::milliseconds(800);
// SteamCMD said the item is downloaded and its files are in place: it gets this long (at most half
// the stall limit) to end by itself before it is stopped and the files are delivered.
constexpr auto EXIT_AFTER_SUCCESS = std::chrono::seconds(10);
constexpr auto READER_JOIN_LIMIT = std::chrono::seconds(2);

// A folder that does not exist, or exists and holds nothing, can take a junction.
bool item_folder_ready(const fs::path& folder)
{
    std::error_code ec;
    if (!path_entry_exists(folder)) {
        return true;
    }
    if (!fs::is_directory(folder, ec) || is_reparse_point(folder)) {
        return false;
    }
    fs::directory_iterator it(folder, ec);
    return !ec && it == fs::directory_iterator();
}

bool holds_bytes(const fs::path& path)
{
    return path_entry_exists(path) && directory_holds_bytes(path);
}

// What changes while SteamCMD works: its console, its logs, the two folders of the item on disk
// (bytes moving from one to the other while SteamCMD commits a large item count too).
struct SignsOfLife {
    std::uint64_t console_lines = 0;
    LogOffsets logs;
    platform::TreeMeasure downloading;
    platform::TreeMeasure delivered;
    bool awaiting_user = false;

    bool same_as(const SignsOfLife& other) const
    {
        return console_lines == other.console_lines && logs.content == other.logs.content &&
               logs.workshop == other.logs.workshop && downloading == other.downloading &&
               delivered == other.delivered;
    }
};

SignsOfLife signs_of_life(DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    return {session.console_lines, session.log_offsets, session.downloading_disk, session.delivered_disk,
            session.awaiting_user};
}

}  // namespace

bool DownloadManager::_mount_item_folder(DownloadSession& session, const RuntimePaths& paths)
{
    bool mounted = false;
    if (item_folder_ready(paths.output_folder)) {
        try {
            create_directory_junction(paths.runtime_content_root, paths.output_folder);
            mounted = true;
        } catch (const std::exception&) {
            remove_path_safe(paths.runtime_content_root);
        }
    }
    std::lock_guard guard(session.lock);
    session.direct_output = mounted;
    return mounted;
}

void DownloadManager::_unmount_item_folder(DownloadSession& session, const RuntimePaths& paths)
{
    bool mounted = false;
    {
        std::lock_guard guard(session.lock);
        mounted = session.direct_output;
    }
    if (mounted) {
        _cleanup_direct_output_mount(paths);
        std::lock_guard guard(session.lock);
        session.direct_output = false;
        return;
    }
    // Without the link (the system could not make it: an output root on a network drive, a file
    // system without links) the item and game folders were made all the same: the empty ones go,
    // as with the link, and an earlier copy in the item folder stays.
    _cleanup_output_parent(paths.output_folder);
}

DownloadManager::AttemptOutcome DownloadManager::_run_attempt(
    const std::shared_ptr<DownloadSession>& session_ptr, const RuntimePaths& paths, const LoginMode& mode)
{
    DownloadSession& session = *session_ptr;
    const std::string starting =
        resumed_run_message(session, _text_lookup()).value_or(phase_message(PHASE_STARTING));
    bool mounted = false;
    {
        std::lock_guard guard(session.lock);
        session.phase = PHASE_STARTING;
        session.phase_message = starting;
        session.awaiting_user = false;  // whatever the run before waited for is over
        session.steamcmd_update = {};
        mounted = session.direct_output;
    }
    // A run that carries on after Steam's timeout keeps the link of the run before.
    if (!mounted || !is_reparse_point(paths.runtime_content_root)) {
        _mount_item_folder(session, paths);
    }

    // Launching and storing the handle under the session's lock, together with the cancel test,
    // lets a cancellation either find the process to stop or prevent the launch.
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(session.lock);
        if (!session.cancel_requested) {
            process = ChildProcess::start(steamcmd_launch_spec(paths, build_login_arguments(mode.profile),
                                                               session.item.app_id, session.file_id));
            session.process_handle = process;
        }
    }
    if (!process) {
        _unmount_item_folder(session, paths);
        _end_cancelled(session);
        return {true};
    }

    std::optional<SteamCmdReaders> readers;
    bool stalled = false;
    try {
        readers.emplace(session_ptr, process, mode.profile,
                        hooks_.start_thread ? hooks_.start_thread : default_thread_starter());
        using Clock = std::chrono::steady_clock;
        SignsOfLife last = signs_of_life(session);
        auto last_change = Clock::now();
        const auto interval = std::min<std::chrono::milliseconds>(REFRESH_INTERVAL, hooks_.stall_limit);
        const Clock::duration exit_grace =
            std::min<Clock::duration>(EXIT_AFTER_SUCCESS, hooks_.stall_limit / 2);
        std::optional<Clock::time_point> delivered_at;
        auto next_walk = Clock::now();
        while (!process->wait_for(interval)) {
            const auto pass_start = Clock::now();
            const bool walk = pass_start >= next_walk;
            _refresh_progress(session, paths, LogTail::hold, walk ? DiskMeasure::walk : DiskMeasure::keep);
            const auto now = Clock::now();
            if (walk) {
                next_walk = pass_start + disk_walk_spacing(now - pass_start, hooks_.stall_limit);
            }
            if (!delivered_at && _files_delivered(session, paths)) {
                delivered_at = now;
            }
            if (delivered_at && now - *delivered_at >= exit_grace) {
                // The download is done; a SteamCMD that does not end after it is stopped, and its
                // files are delivered below.
                stop_process(*process, CANCEL_GRACE);
                break;
            }
            const SignsOfLife signs = signs_of_life(session);
            if (!signs.same_as(last) || signs.awaiting_user) {
                last = signs;
                last_change = now;
            } else if (now - last_change >= hooks_.stall_limit) {
                stalled = true;
                stop_process(*process, CANCEL_GRACE);
                break;
            }
        }
    } catch (...) {
        // The download ends through the error path; its SteamCMD must not run on unwatched.
        stop_process(*process, CANCEL_GRACE);
        throw;
    }
    process->close_stdin();
    readers->join_for(READER_JOIN_LIMIT);
    // What this run's streams still carry is no evidence for the next run.
    readers->retire();
    {
        std::lock_guard guard(session.lock);
        session.exit_code = process->poll();
        session.process_handle.reset();
    }
    if (session.cancel_requested) {
        _unmount_item_folder(session, paths);
        _end_cancelled(session);
        return {true};
    }
    // The logs' last lines now; the bytes on disk only when no download is delivered: a delivered
    // item completes at 100 %, and measuring a large one again would only hold its end back.
    _refresh_progress(session, paths, LogTail::include, DiskMeasure::keep);
    // Files that arrived are delivered however the run ended, before any stall is looked at.
    if (_deliver_if_arrived(session, paths, mode.anonymous())) {
        return {true};
    }
    if (stalled && in_steamcmd_update(session)) {
        // SteamCMD never got past its own update: Valve's update servers did not answer.
        _end_with_error(session, t("steamCmdUpdateUnreachable"));
        return {true};
    }
    _refresh_progress(session, paths, LogTail::include);
    if (stalled) {
        // Handled as Steam's own timeout: what the run left stays for the next run.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(hooks_.stall_limit).count();
        std::lock_guard guard(session.lock);
        session.diagnostics.last_error =
            "SteamCMD showed no sign of life for " + std::to_string(seconds) + " s and was stopped (Timeout)";
        return {false, true};
    }
    return {false};
}

fs::path DownloadManager::_delivered_folder(DownloadSession& session, const RuntimePaths& paths)
{
    bool mounted = false;
    {
        std::lock_guard guard(session.lock);
        mounted = session.direct_output;
    }
    // SteamCMD may have replaced the link by a real folder: then the files are taken from there
    // like a run without the link.
    return mounted && is_reparse_point(paths.runtime_content_root) ? paths.output_folder
                                                                   : paths.runtime_content_root;
}

bool DownloadManager::_files_delivered(DownloadSession& session, const RuntimePaths& paths)
{
    // SteamCMD's word that the item is downloaded, and no word of its timeout: a run that timed out
    // with part of the item committed is no delivery, and what it left is for the next run. An
    // empty folder after the word is no delivery either.
    return has_success_signal(session) && !has_timeout_signal(session) &&
           holds_bytes(_delivered_folder(session, paths));
}

bool DownloadManager::_deliver_if_arrived(DownloadSession& session, const RuntimePaths& paths, bool anonymous)
{
    if (!_files_delivered(session, paths)) {
        return false;
    }
    const fs::path delivered = _delivered_folder(session, paths);
    if (!session.begin_delivery()) {
        _unmount_item_folder(session, paths);
        _end_cancelled(session);
        return true;
    }
    if (delivered == paths.output_folder) {
        remove_path_safe(paths.runtime_content_root);
    } else {
        // Moved, not copied: a re-download must not leave a second full copy in the runtime folder.
        replace_item_folder(paths.runtime_content_root, paths.output_folder);
    }
    {
        // The files are in place: from now on no clean-up may take the item folder away.
        std::lock_guard guard(session.lock);
        session.direct_output = false;
    }
    _finish_success(session, paths, anonymous);
    return true;
}

void DownloadManager::_record_download(DownloadSession& session, const RuntimePaths& paths, IndexSave save)
{
    if (hooks_.before_record) {
        hooks_.before_record(session.id);
    }
    WorkshopItem item;
    {
        std::lock_guard guard(session.lock);
        item = session.item;
    }
    const fs::path game_folder = paths.output_folder.parent_path();
    _write_game_metadata(game_folder, item.app_id, item.app_name, paths.game_root);
    // The marker records the files the delivery brought: the item folder's files, or, when an update
    // carried the user's own files over, the record replace_item_folder left of the new copy.
    _write_item_metadata(paths.output_folder, item.app_id, item.app_name, session.file_id, item.title,
                         item.time_updated);
    _remember_library_item(item.app_id, item.app_name, paths.game_root, game_folder, session.file_id,
                           item.title, paths.output_folder, item.time_updated, save);
    remember_game_output_root(item.app_id, item.app_name, paths.game_root);
}

void DownloadManager::_finish_success(DownloadSession& session, const RuntimePaths& paths, bool anonymous)
{
    // A recording error ends the session failed with its text; the files stay where they are and
    // the next listing finds them.
    _record_download(session, paths);
    session.mark_completed(path_to_utf8(paths.output_folder),
                           anonymous ? t("supportedAccess") : t("accountSupportedAccess"),
                           phase_message(PHASE_COMPLETED));
}

}  // namespace bkf
