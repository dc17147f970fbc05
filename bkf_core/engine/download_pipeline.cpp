// The worker of one download: metadata, SteamCMD runs per login mode with their retries, the
// direct-download fallback, and the classification of a failure. One SteamCMD run, its delivery
// and the filing of the result are in download_attempt.cpp.
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "engine/download_manager.h"
#include "engine/download_pipeline_steps.h"
#include "engine/download_session.h"
#include "engine/engine_texts.h"
#include "engine/failure_signals.h"
#include "engine/item_folder_swap.h"
#include "engine/partial_download.h"
#include "engine/progress_tracking.h"
#include "i18n/text_placeholders.h"
#include "storage/file_ops.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

constexpr int TOTAL_ATTEMPTS = 3;  // max_attempts (2 retries) + 1 per login mode
constexpr auto RETRY_PAUSE = std::chrono::seconds(1);
constexpr auto CLAIM_POLL = std::chrono::milliseconds(100);
// Most SteamCMD runs of one download that carries on after Steam's timeout, the first included.
constexpr int MAX_TIMED_OUT_RUNS = 20;

platform::TreeMeasure measure_downloading(const RuntimePaths& paths)
{
    return directory_measure(paths.runtime_download_item_root);
}

// Whether a run added bytes to the item's download: its files grew, or the disk holds more of them
// (SteamCMD may size a file in full before it fills it).
bool bytes_added(const platform::TreeMeasure& before, const platform::TreeMeasure& after)
{
    return after.bytes > before.bytes || after.filled > before.filled;
}

bool carried_on(DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    return session.carried_on;
}

}  // namespace

void DownloadManager::_run_download(const std::string& session_id)
{
    const std::shared_ptr<DownloadSession> session = _find_session(session_id);
    if (!session) {
        return;
    }
    if (_claim_item(*session)) {
        try {
            _run_pipeline(session);
        } catch (const std::exception& error) {
            _end_with_error(*session, error.what());
        } catch (...) {
            _end_with_error(*session, "Unexpected error");
        }
        _release_item(*session);
    } else {
        _end_cancelled(*session);
    }
    // E: the process handle goes, and the active id when it is still this session's.
    {
        std::lock_guard guard(session->lock);
        session->process_handle.reset();
    }
    {
        std::lock_guard guard(sessions_lock_);
        if (active_download_id_ == session->id) {
            active_download_id_.reset();
        }
    }
    session->notify_changed();
}

bool DownloadManager::_claim_item(DownloadSession& session)
{
    std::unique_lock guard(sessions_lock_);
    while (true) {
        if (session.cancel_requested) {
            return false;
        }
        const auto holder = item_holders_.find(session.file_id);
        if (holder == item_holders_.end()) {
            item_holders_[session.file_id] = session.id;
            return true;
        }
        // A cancelled worker of the same item is still tidying up; the cancel flag is not tied to
        // this lock, so the wait also wakes now and then to look at it.
        item_released_.wait_for(guard, CLAIM_POLL);
    }
}

void DownloadManager::_release_item(DownloadSession& session)
{
    std::lock_guard guard(sessions_lock_);
    const auto holder = item_holders_.find(session.file_id);
    if (holder != item_holders_.end() && holder->second == session.id) {
        item_holders_.erase(holder);
    }
    item_released_.notify_all();
}

void DownloadManager::_end_cancelled(DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    session.state = STATE_FAILED;
    session.phase = PHASE_FAILED;
    session.progress_mode = PROGRESS_DETERMINATE;
    session.phase_message = _cancelled_message(session);
    session.access.status = ACCESS_UNKNOWN;
    session.access.message = t("cancelledAccess");
    session.notify_changed();
}

void DownloadManager::_end_with_error(DownloadSession& session, const std::string& error_text)
{
    // Tidy first (errors ignored), then show the final state. Files already put in place stay: the
    // mount flag is cleared as soon as the link that made them arrive is gone.
    try {
        bool app_known = false;
        {
            std::lock_guard guard(session.lock);
            app_known = !session.item.app_id.empty();
        }
        if (app_known) {  // before that no folder of this item was touched
            const RuntimePaths paths = _runtime_paths(session);
            _unmount_item_folder(session, paths);
            remove_path_safe(paths.runtime_content_root);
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
    session.notify_changed();
}

std::optional<RuntimePaths> DownloadManager::_prepare_download(DownloadSession& session)
{
    _populate_metadata(session);
    {
        std::lock_guard guard(session.lock);
        if (session.state == STATE_FAILED) {
            return std::nullopt;
        }
        if (session.cancel_requested) {
            _end_cancelled(session);
            return std::nullopt;
        }
        session.phase = PHASE_STARTING;
        session.phase_message = phase_message(PHASE_STARTING);
    }
    session.notify_changed();
    RuntimePaths paths = _runtime_paths(session);
    fs::create_directories(paths.downloads_root);
    fs::create_directories(paths.runtime_content_root.parent_path());
    fs::create_directories(paths.output_folder.parent_path());
    recover_item_folder_swap(paths.output_folder);
    return paths;
}

void DownloadManager::_tidy_runtime_for(DownloadSession& session, const RuntimePaths& paths)
{
    // A download stopped short earlier (Steam's timeout, a stall, a cancel) carries on from what it
    // left; only one item's partial download is kept at a time, and another item's kept one stays
    // as long as that item is in the queue (its next try carries on from it).
    std::set<std::string> queued;
    for (const QueueEntry& entry : queue_->entries()) {
        if (entry.state != QueueState::completed) {
            queued.insert(entry.id);
        }
    }
    const auto in_queue = [&queued](const std::string& id) { return queued.contains(id); };
    const std::string spared = spared_partial_download(paths, in_queue);
    remove_other_partial_downloads(paths, in_queue);
    const bool resume = partial_download_usable(paths);
    clear_runtime_workshop_state(paths, session.item.app_id,
                                 resume ? PartialDownload::keep : PartialDownload::remove, spared);
    skip_existing_log_lines(session, paths);
}

void DownloadManager::_run_pipeline(const std::shared_ptr<DownloadSession>& session_ptr)
{
    DownloadSession& session = *session_ptr;
    const std::optional<RuntimePaths> paths = _prepare_download(session);
    if (!paths) {
        return;
    }
    if (_deliver_from_batch(session, *paths) || _report_if_current(session)) {
        return;  // a batch run brought it, or it is current: SteamCMD's folders are not touched
    }
    _tidy_runtime_for(session, *paths);
    if (_run_queue_batch(session_ptr, *paths)) {
        if (session.cancel_requested) {
            _end_cancelled(session);
            return;
        }
        if (_deliver_from_batch(session, *paths)) {
            return;
        }
        // The batch run did not bring this item: its own runs follow, under the usual rules.
        _tidy_runtime_for(session, *paths);
    }
    std::vector<LoginMode> modes;
    const SteamAccountProfile account = _steam_account_profile();
    bool account_first = false;
    if (!account.username.empty()) {
        std::lock_guard guard(sessions_lock_);
        account_first = account_first_items_.contains(session.file_id);
    }
    // An item Steam already refused to an anonymous user (a retry with the account) starts with the
    // account: an anonymous run would only fail again.
    if (!account_first) {
        modes.push_back({"anonymous", std::nullopt});
    }
    if (!account.username.empty()) {
        modes.push_back({"account", account});
    }
    bool direct_download_tried = false;
    for (std::size_t index = 0; index < modes.size(); ++index) {
        const bool further_mode = index + 1 < modes.size();
        if (_run_mode(session_ptr, *paths, modes[index], further_mode, direct_download_tried) ==
            ModeOutcome::ended) {
            return;
        }
    }
    // Every mode has been left without an ending (cannot happen with the rules): never leave the
    // session running.
    if (session.is_active()) {
        _fail_final(session, modes.size() == 1);
    }
}

DownloadManager::ModeOutcome DownloadManager::_run_mode(const std::shared_ptr<DownloadSession>& session_ptr,
                                                        const RuntimePaths& paths, const LoginMode& mode,
                                                        bool further_mode, bool& direct_download_tried)
{
    DownloadSession& session = *session_ptr;
    bool unknown_runtime_restart_used = false;
    _reset_retry_state(session);
    for (int attempt = 0; attempt < TOTAL_ATTEMPTS;) {
        const platform::TreeMeasure before = measure_downloading(paths);
        const AttemptOutcome outcome = _run_attempt(session_ptr, paths, mode);
        if (outcome.ended) {
            return ModeOutcome::ended;
        }
        const TimeoutStep step = _after_timeout(session, paths, outcome, before);
        AfterFailure next = AfterFailure::ended;
        if (step == TimeoutStep::carry_on) {
            // Not an attempt of its own: the same download goes on where it stopped.
            next = AfterFailure::retry;
        } else if (step == TimeoutStep::give_up || step == TimeoutStep::run_limit) {
            // What arrived stays for the next try, which carries on from there.
            const std::uint64_t kept = keep_partial_download(paths);
            if (kept == 0) {
                remove_path_safe(paths.runtime_download_item_root);
            }
            _unmount_item_folder(session, paths);
            remove_path_safe(paths.runtime_content_root);
            _fail_final(session, mode.anonymous(), mode.profile, _kept_download_message(session, step, kept));
        } else {
            next = _after_failed_attempt(session, paths, mode, attempt, further_mode,
                                         unknown_runtime_restart_used, direct_download_tried);
            ++attempt;
        }
        if (session.cancel_requested) {
            // A cancellation between two steps (a retry pause, a mode change) still ends the session.
            std::lock_guard guard(session.lock);
            if (session.state == STATE_QUEUED || session.state == STATE_RUNNING) {
                _end_cancelled(session);
            }
            return ModeOutcome::ended;
        }
        if (next == AfterFailure::retry) {
            continue;
        }
        return next == AfterFailure::next_mode ? ModeOutcome::next_mode : ModeOutcome::ended;
    }
    return ModeOutcome::ended;
}

// Steam's timeout (or a run stopped as hung) after a run that delivered nothing. SteamCMD keeps
// what arrived in its downloads folder and carries on from there when run again, so as long as
// each run adds bytes the same download goes on, without touching the runtime folder. A timeout
// that adds nothing after such runs, the last run allowed, and a hung run end the download. A
// first run that timed out with nothing written is no large item (an anonymous login to a closed
// Workshop ends like that too): the usual rules decide.
DownloadManager::TimeoutStep DownloadManager::_after_timeout(DownloadSession& session,
                                                             const RuntimePaths& paths,
                                                             const AttemptOutcome& outcome,
                                                             const platform::TreeMeasure& before)
{
    if (outcome.stalled) {
        return TimeoutStep::give_up;
    }
    if (!has_timeout_signal(session)) {
        return TimeoutStep::not_a_timeout;
    }
    int run = 1;
    {
        std::lock_guard guard(session.lock);
        run = session.download_run;
    }
    const bool added = bytes_added(before, measure_downloading(paths));
    if (added && run < MAX_TIMED_OUT_RUNS && !session.cancel_requested) {
        reset_run_evidence(session);
        {
            std::lock_guard guard(session.lock);
            session.download_run = run + 1;
            session.carried_on = true;
        }
        if (hooks_.before_resumed_run) {
            hooks_.before_resumed_run(session.id, run + 1);
        }
        return TimeoutStep::carry_on;
    }
    if (added && run >= MAX_TIMED_OUT_RUNS) {
        return TimeoutStep::run_limit;
    }
    return run > 1 || added ? TimeoutStep::give_up : TimeoutStep::not_a_timeout;
}

void DownloadManager::_remember_account_first(DownloadSession& session)
{
    std::lock_guard guard(sessions_lock_);
    account_first_items_.insert(session.file_id);
}

std::optional<std::string> DownloadManager::_kept_download_message(DownloadSession& session, TimeoutStep step,
                                                                   std::uint64_t kept)
{
    if (kept == 0) {
        return std::nullopt;  // nothing arrived: Steam's timeout is told as it is
    }
    std::int64_t expected = 0;
    int runs = 1;
    {
        std::lock_guard guard(session.lock);
        expected = session.expected_bytes;
        runs = session.download_run;
    }
    std::string text = t(step == TimeoutStep::run_limit ? "downloadRunLimitKept" : "partialDownloadKept");
    text = fill_placeholder(text, "kept", format_bytes(static_cast<double>(kept)));
    text = fill_placeholder(
        text, "total",
        format_bytes(static_cast<double>(std::max<std::int64_t>(expected, static_cast<std::int64_t>(kept)))));
    return fill_placeholder(text, "runs", std::to_string(runs));
}

std::string DownloadManager::_cancelled_message(DownloadSession& session)
{
    std::uint64_t kept = 0;
    std::int64_t expected = 0;
    {
        std::lock_guard guard(session.lock);
        kept = session.partial_kept_bytes;
        expected = session.expected_bytes;
    }
    if (kept == 0) {
        return t("cancelledStatus");
    }
    const std::string text =
        fill_placeholder(t("cancelledPartialKept"), "kept", format_bytes(static_cast<double>(kept)));
    return fill_placeholder(
        text, "total",
        format_bytes(static_cast<double>(std::max<std::int64_t>(expected, static_cast<std::int64_t>(kept)))));
}

// The rules after a run that delivered nothing, in order; the first that applies decides.
DownloadManager::AfterFailure DownloadManager::_after_failed_attempt(
    DownloadSession& session, const RuntimePaths& paths, const LoginMode& mode, int attempt,
    bool further_mode, bool& unknown_runtime_restart_used, bool& direct_download_tried)
{
    const bool anonymous = mode.anonymous();
    const bool attempts_left = attempt + 1 < TOTAL_ATTEMPTS;
    // A download that carried on after Steam's timeout keeps what arrived on every retry.
    const bool keep_partial = carried_on(session);
    const auto clear_item_traces = [&] {
        if (!keep_partial) {
            remove_path_safe(paths.runtime_download_item_root);
        }
        _unmount_item_folder(session, paths);
        remove_path_safe(paths.runtime_content_root);
    };

    // 1. A locked file passes: the same run again.
    if (attempts_left && _has_lock_signal(session)) {
        clear_item_traces();
        _reset_retry_state(session);
        std::this_thread::sleep_for(RETRY_PAUSE);
        return AfterFailure::retry;
    }
    // 2. An unexplained anonymous failure: once, with a fresh runtime folder.
    if (anonymous && !unknown_runtime_restart_used && attempts_left &&
        _is_unknown_delivery_failure(session)) {
        _unmount_item_folder(session, paths);
        restart_steamcmd_runtime(session, paths, runtime_root_, phase_message(PHASE_STARTING),
                                 keep_partial ? PartialDownload::keep : PartialDownload::remove);
        _reset_retry_state(session);
        unknown_runtime_restart_used = true;
        std::this_thread::sleep_for(RETRY_PAUSE);
        return AfterFailure::retry;
    }
    // 3. The item's direct file, once per download.
    if (anonymous && !direct_download_tried && !trim_whitespace(session.item.file_url).empty()) {
        clear_item_traces();
        direct_download_tried = true;
        _reset_retry_state(session);
        if (_try_direct_download_fallback(session, paths)) {
            return AfterFailure::ended;
        }
    }
    // 4. Steam refuses the files to an anonymous user: the configured account next.
    if (anonymous && further_mode && _has_restriction_signal(session)) {
        clear_item_traces();
        _remember_account_first(session);
        return AfterFailure::next_mode;
    }
    // 5. The final failure. The folders are tidied before the session shows its final state, so
    // whoever sees the end also sees the output area as it stays; a download that carried on keeps
    // what arrived for the next try.
    if (keep_partial) {
        keep_partial_download(paths);
    }
    _unmount_item_folder(session, paths);
    _fail_final(session, anonymous, mode.profile);
    return AfterFailure::ended;
}

void DownloadManager::_fail_final(DownloadSession& session, bool anonymous,
                                  const std::optional<SteamAccountProfile>& profile,
                                  const std::optional<std::string>& timeout_message)
{
    if (session.cancel_requested) {
        _end_cancelled(session);
        return;
    }
    const bool restriction = _has_restriction_signal(session);
    const bool login = _has_login_signal(session);
    const bool timeout = has_timeout_signal(session);
    const bool code_given = profile && !trim_whitespace(profile->guard_code).empty();
    const bool code_refused = !anonymous && code_given && has_refused_guard_code_signal(session);
    const AccountLoginFailure login_failure =
        anonymous ? AccountLoginFailure::none : account_login_failure(session, code_given);
    // The account's login went wrong in a way the user can mend in the Steam Account dialog: one
    // sentence that says how, never the licence sentence.
    std::optional<std::string> login_sentence;
    switch (login_failure) {
        case AccountLoginFailure::password_refused:
            login_sentence = t("steamPasswordRefused");
            break;
        case AccountLoginFailure::password_needed:
            login_sentence = t("steamPasswordNeeded");
            break;
        case AccountLoginFailure::guard_code_email:
            login_sentence = t("guardCodeNeededEmail");
            break;
        case AccountLoginFailure::guard_code_app:
            login_sentence = t("guardCodeNeededApp");
            break;
        case AccountLoginFailure::not_logged_on:
        case AccountLoginFailure::none:
            break;
    }
    if (anonymous && restriction) {
        _remember_account_first(session);  // the manager's lock, before the session's
    }
    std::lock_guard guard(session.lock);
    session.state = STATE_FAILED;
    session.phase = PHASE_FAILED;
    session.progress_mode = PROGRESS_DETERMINATE;
    const std::string& last_error = session.diagnostics.last_error;
    if (!anonymous && (restriction || login || login_failure != AccountLoginFailure::none)) {
        session.access.status = ACCESS_LICENSE_REQUIRED;
        session.access.message = t("steamLoginFailedAccess");
        if (code_refused) {
            session.phase_message = sentence_with_detail(t("guardCodeRefused"), last_error);
        } else if (login_sentence) {
            session.access.message = *login_sentence;
            session.phase_message = *login_sentence;
        } else {
            session.phase_message = last_error.empty() ? session.access.message : last_error;
        }
    } else if (restriction) {
        session.access.status = ACCESS_LICENSE_REQUIRED;
        session.access.message = t("licenseRequiredAccess");
        session.phase_message = session.access.message;
    } else if (timeout) {
        session.access.status = ACCESS_UNKNOWN;
        session.access.message = t("unknownAccess");
        session.phase_message =
            timeout_message ? *timeout_message : sentence_with_detail(t("downloadTimedOut"), last_error);
    } else {
        session.access.status = ACCESS_UNKNOWN;
        session.access.message = t("unknownAccess");
        session.phase_message = last_error.empty() ? session.access.message : last_error;
    }
    session.notify_changed();
}

}  // namespace bkf
