// The worker of one download: metadata, SteamCMD runs per login mode with their retries, the
// direct-download fallback, filing the result, and the classification of a failure.
#include <chrono>
#include <thread>

#include "engine/download_manager.h"
#include "engine/download_session.h"
#include "engine/item_folder_swap.h"
#include "engine/steamcmd.h"
#include "platform/process.h"
#include "storage/file_ops.h"
#include "storage/path_text.h"
#include "storage/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

constexpr int TOTAL_ATTEMPTS = 3;  // max_attempts (2 retries) + 1 per login mode
constexpr auto REFRESH_INTERVAL = std::chrono::milliseconds(800);
constexpr auto RETRY_PAUSE = std::chrono::seconds(1);

struct LoginMode {
    std::string name;  // "anonymous" or "account"
    std::optional<SteamAccountProfile> profile;
};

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
    return path_entry_exists(path) && directory_size(path) > 0;
}

}  // namespace

void DownloadManager::_run_download(const std::string& session_id)
{
    const std::shared_ptr<DownloadSession> session = _find_session(session_id);
    if (!session) {
        return;
    }
    try {
        _run_pipeline(session);
    } catch (const std::exception& error) {
        _end_with_error(*session, error.what());
    } catch (...) {
        _end_with_error(*session, "Unexpected error");
    }
    // E: the process handle goes, and the active id when it is still this session's.
    {
        std::lock_guard guard(session->lock);
        session->process_handle.reset();
    }
    std::lock_guard guard(sessions_lock_);
    if (active_download_id_ == session->id) {
        active_download_id_.reset();
    }
}

void DownloadManager::_end_cancelled(DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    session.state = STATE_FAILED;
    session.phase = PHASE_FAILED;
    session.progress_mode = PROGRESS_DETERMINATE;
    session.phase_message = t("cancelledStatus");
    session.access.status = ACCESS_UNKNOWN;
    session.access.message = t("cancelledAccess");
}

void DownloadManager::_end_with_error(DownloadSession& session, const std::string& error_text)
{
    // Tidy first (errors ignored), then show the final state.
    try {
        bool direct_output = false;
        bool app_known = false;
        {
            std::lock_guard guard(session.lock);
            direct_output = session.direct_output;
            app_known = !session.item.app_id.empty();
        }
        if (app_known) {  // before that no folder of this item was touched
            const RuntimePaths paths = _runtime_paths(session);
            if (direct_output) {
                _cleanup_direct_output_mount(paths);
            } else {
                remove_path_safe(paths.runtime_content_root);
            }
        }
    } catch (...) {
        // A clean-up that fails changes nothing about how the session ends.
    }
    const std::string reason = normalise_reason(error_text);
    std::lock_guard guard(session.lock);
    session.state = STATE_FAILED;
    session.phase = PHASE_FAILED;
    session.progress_mode = PROGRESS_DETERMINATE;
    session.diagnostics.last_error = reason;
    session.access.status = ACCESS_UNKNOWN;
    if (session.cancel_requested) {
        session.access.message = t("cancelledAccess");
        session.phase_message = t("cancelledStatus");
    } else {
        session.access.message = t("unknownAccess");
        session.phase_message = reason.empty() ? session.access.message : reason;
    }
}

void DownloadManager::_record_download(DownloadSession& session, const RuntimePaths& paths)
{
    WorkshopItem item;
    {
        std::lock_guard guard(session.lock);
        item = session.item;
    }
    const fs::path game_folder = paths.output_folder.parent_path();
    _write_game_metadata(game_folder, item.app_id, item.app_name, paths.game_root);
    _write_item_metadata(paths.output_folder, item.app_id, item.app_name, session.file_id, item.title);
    {
        std::lock_guard guard(sessions_lock_);
        _remember_library_item_locked(item.app_id, item.app_name, paths.game_root, game_folder,
                                      session.file_id, item.title, paths.output_folder);
    }
    remember_game_output_root(item.app_id, item.app_name, paths.game_root);
}

void DownloadManager::_finish_success(DownloadSession& session, const RuntimePaths& paths)
{
    if (session.cancel_requested) {
        _end_cancelled(session);
        return;
    }
    _record_download(session, paths);
    session.mark_completed(path_to_utf8(paths.output_folder), t("supportedAccess"),
                           phase_message(PHASE_COMPLETED));
}

void DownloadManager::_run_pipeline(const std::shared_ptr<DownloadSession>& session_ptr)
{
    DownloadSession& session = *session_ptr;

    // A. Preparation.
    _populate_metadata(session);
    {
        std::lock_guard guard(session.lock);
        if (session.state == STATE_FAILED) {
            return;
        }
        if (session.cancel_requested) {
            _end_cancelled(session);
            return;
        }
        session.phase = PHASE_STARTING;
        session.phase_message = phase_message(PHASE_STARTING);
    }
    const RuntimePaths paths = _runtime_paths(session);
    fs::create_directories(paths.downloads_root);
    fs::create_directories(paths.runtime_content_root.parent_path());
    fs::create_directories(paths.output_folder.parent_path());
    clear_runtime_workshop_state(paths, session.item.app_id);
    skip_existing_log_lines(session, paths);

    std::vector<LoginMode> modes{{"anonymous", std::nullopt}};
    const SteamAccountProfile account = _steam_account_profile();
    if (!account.username.empty()) {
        modes.push_back({"account", account});
    }
    bool direct_download_tried = false;

    // B. Modes.
    for (std::size_t mode_index = 0; mode_index < modes.size(); ++mode_index) {
        const LoginMode& mode = modes[mode_index];
        const bool anonymous = mode.name == "anonymous";
        const bool further_mode = mode_index + 1 < modes.size();
        bool move_to_next_mode = false;
        bool unknown_runtime_restart_used = false;
        _reset_retry_state(session);

        for (int attempt = 0; attempt < TOTAL_ATTEMPTS; ++attempt) {
            // C. One attempt.
            {
                std::lock_guard guard(session.lock);
                session.phase = PHASE_STARTING;
                session.phase_message = phase_message(PHASE_STARTING);
            }
            bool direct_output = false;
            if (item_folder_ready(paths.output_folder)) {
                try {
                    create_directory_junction(paths.runtime_content_root, paths.output_folder);
                    direct_output = true;
                } catch (const std::exception&) {
                    remove_path_safe(paths.runtime_content_root);
                }
            }
            std::shared_ptr<ChildProcess> process;
            {
                std::lock_guard guard(session.lock);
                session.direct_output = direct_output;
                if (!session.cancel_requested) {
                    process = ChildProcess::start(steamcmd_launch_spec(
                        paths, build_login_arguments(mode.profile), session.item.app_id, session.file_id));
                    session.process_handle = process;
                }
            }
            if (!process) {
                if (direct_output) {
                    _cleanup_direct_output_mount(paths);
                }
                _end_cancelled(session);
                return;
            }

            SteamCmdReaders readers(session_ptr, process, mode.profile);
            try {
                while (!process->wait_for(REFRESH_INTERVAL)) {
                    _refresh_progress(session, paths);
                }
            } catch (...) {
                // The download ends through the error path; its SteamCMD must not run on unwatched.
                stop_process(*process, std::chrono::seconds(5));
                throw;
            }
            process->close_stdin();
            readers.join_for(std::chrono::seconds(2));
            {
                std::lock_guard guard(session.lock);
                session.exit_code = process->poll();
                session.process_handle.reset();
            }
            if (session.cancel_requested) {
                if (direct_output) {
                    _cleanup_direct_output_mount(paths);
                }
                _end_cancelled(session);
                return;
            }
            _refresh_progress(session, paths);

            // Success test. SteamCMD may have replaced the link by a real folder: then the files
            // are taken from there like a run without the link.
            const bool link_kept = direct_output && is_reparse_point(paths.runtime_content_root);
            const bool link_replaced = direct_output && !link_kept && holds_bytes(paths.runtime_content_root);
            const fs::path delivered = link_kept ? paths.output_folder : paths.runtime_content_root;
            if (holds_bytes(delivered)) {
                if (link_kept) {
                    remove_path_safe(paths.runtime_content_root);
                } else {
                    replace_item_folder(paths.runtime_content_root, paths.output_folder);
                    if (link_replaced) {
                        remove_path_safe(paths.runtime_content_root);
                    }
                }
                _finish_success(session, paths);
                return;
            }

            // The attempt failed: the first rule that applies.
            const auto clear_item_traces = [&] {
                remove_path_safe(paths.runtime_download_item_root);
                remove_path_safe(paths.runtime_content_root);
                if (direct_output) {
                    _cleanup_direct_output_mount(paths);
                }
            };
            if (attempt + 1 < TOTAL_ATTEMPTS && _has_lock_signal(session)) {
                clear_item_traces();
                _reset_retry_state(session);
                std::this_thread::sleep_for(RETRY_PAUSE);
                continue;
            }
            if (anonymous && !unknown_runtime_restart_used && attempt + 1 < TOTAL_ATTEMPTS &&
                _is_unknown_delivery_failure(session)) {
                if (direct_output) {
                    _cleanup_direct_output_mount(paths);
                }
                restart_steamcmd_runtime(session, paths, runtime_root_, phase_message(PHASE_STARTING));
                _reset_retry_state(session);
                unknown_runtime_restart_used = true;
                std::this_thread::sleep_for(RETRY_PAUSE);
                continue;
            }
            if (anonymous && !direct_download_tried && !trim_whitespace(session.item.file_url).empty()) {
                clear_item_traces();
                direct_download_tried = true;
                _reset_retry_state(session);
                if (_try_direct_download_fallback(session, paths)) {
                    return;
                }
            }
            if (anonymous && further_mode && _has_restriction_signal(session)) {
                clear_item_traces();
                move_to_next_mode = true;
                break;
            }
            // The folders are tidied before the session shows its final state, so whoever sees
            // the end also sees the output area as it stays.
            if (direct_output) {
                _cleanup_direct_output_mount(paths);
            }
            _fail_final(session, anonymous);
            break;
        }
        if (session.cancel_requested) {
            // A cancellation between two steps (a retry pause, a mode change) still ends the session.
            std::lock_guard guard(session.lock);
            if (session.state == STATE_QUEUED || session.state == STATE_RUNNING) {
                _end_cancelled(session);
            }
            return;
        }
        {
            std::lock_guard guard(session.lock);
            if (session.state == STATE_COMPLETED) {
                return;
            }
        }
        if (move_to_next_mode) {
            continue;
        }
        std::lock_guard guard(session.lock);
        if (session.state == STATE_FAILED) {
            return;
        }
    }
    // Every mode has been left without an ending (cannot happen with the rules above): never leave
    // the session running.
    if (session.is_active()) {
        _fail_final(session, modes.size() == 1);
    }
}

void DownloadManager::_fail_final(DownloadSession& session, bool anonymous)
{
    if (session.cancel_requested) {
        _end_cancelled(session);
        return;
    }
    const bool restriction = _has_restriction_signal(session);
    const bool login = _has_login_signal(session);
    std::lock_guard guard(session.lock);
    session.state = STATE_FAILED;
    session.phase = PHASE_FAILED;
    session.progress_mode = PROGRESS_DETERMINATE;
    const std::string& last_error = session.diagnostics.last_error;
    if (!anonymous && (restriction || login)) {
        session.access.status = ACCESS_LICENSE_REQUIRED;
        session.access.message = t("steamLoginFailedAccess");
        session.phase_message = last_error.empty() ? session.access.message : last_error;
    } else if (restriction) {
        session.access.status = ACCESS_LICENSE_REQUIRED;
        session.access.message = t("licenseRequiredAccess");
        session.phase_message = session.access.message;
    } else {
        session.access.status = ACCESS_UNKNOWN;
        session.access.message = t("unknownAccess");
        session.phase_message = last_error.empty() ? session.access.message : last_error;
    }
}

}  // namespace bkf
