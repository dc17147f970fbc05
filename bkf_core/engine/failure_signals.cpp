// Failure signals and the retry-state reset.
#include "engine/failure_signals.h"

#include <mutex>
#include <string>

#include "engine/progress_tracking.h"
#include "text/text_helpers.h"

namespace bkf {

namespace {

// The evidence joined with line breaks, lower-cased. Ring entries of steps that went well
// ("Waiting for license info...OK") are shown to the user but are no evidence of a failure.
std::string evidence(const DownloadSession& session, bool with_access_message)
{
    std::string joined;
    {
        // The lock covers only the gathering; joined is local, so lowering and searching it run
        // with this lock released.
        std::lock_guard guard(session.lock);
        // The line break keeps a phrase from matching across two texts: one ending in "http "
        // followed by one starting with "403" is no "http 403".
        const auto add = [&joined](std::string_view text) {
            if (!joined.empty()) {
                joined += '\n';
            }
            joined += text;
        };
        if (with_access_message) {
            add(session.access.message);
        }
        add(session.diagnostics.last_workshop_result);
        add(session.diagnostics.last_scheduler_result);
        add(session.diagnostics.last_error);
        for (const auto& entry : session.diagnostics.process_output) {
            // Only the part after the first "] " is judged, or the whole entry when there is none:
            // "[x] Loading...OK" is tested as "Loading...OK". An entry that counts is added with
            // its prefix.
            const auto text_start = entry.find("] ");
            const std::string_view text = text_start == std::string::npos
                                              ? std::string_view(entry)
                                              : std::string_view(entry).substr(text_start + 2);
            if (!is_success_step_line(text)) {
                add(entry);
            }
        }
    }
    return to_lower(joined);
}

// The phrases have to be lower-case, because callers pass lowered text and find compares exactly.
template <std::size_t N>
bool mentions_any(const std::string& text, const std::array<std::string_view, N>& phrases)
{
    for (const auto phrase : phrases) {
        if (text.find(phrase) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool has_restriction_signal(const DownloadSession& session)
{
    return mentions_any(evidence(session, true), RESTRICTION_PHRASES);
}

bool has_lock_signal(const DownloadSession& session)
{
    return mentions_any(evidence(session, false), LOCK_PHRASES);
}

bool has_login_signal(const DownloadSession& session)
{
    return mentions_any(evidence(session, false), LOGIN_PHRASES);
}

bool has_refused_guard_code_signal(const DownloadSession& session)
{
    static constexpr std::array<std::string_view, 2> REFUSED_CODE_PHRASES{"account logon denied",
                                                                          "need two-factor code"};
    return mentions_any(evidence(session, false), REFUSED_CODE_PHRASES);
}

AccountLoginFailure account_login_failure(const DownloadSession& session, bool code_given)
{
    // One snapshot serves each test below, so the answer cannot mix two states of the session. The
    // first match wins, which is why the general "not logged on" comes last.
    const std::string text = evidence(session, false);
    const auto mentions = [&text](std::string_view phrase) { return text.find(phrase) != std::string::npos; };
    if (mentions("invalid password")) {
        return AccountLoginFailure::password_refused;
    }
    if (mentions("no cached credentials") || mentions("steam password required")) {
        return AccountLoginFailure::password_needed;
    }
    // With code_given the prompts are passed over, so "two-factor code" followed by "not logged
    // on" ends in not_logged_on; without it the same text gives guard_code_app.
    if (!code_given && mentions("two-factor code")) {
        return AccountLoginFailure::guard_code_app;
    }
    if (!code_given && mentions("steam guard code")) {
        return AccountLoginFailure::guard_code_email;
    }
    if (mentions("not logged on")) {
        return AccountLoginFailure::not_logged_on;
    }
    return AccountLoginFailure::none;
}

bool is_unknown_delivery_failure(const DownloadSession& session)
{
    // Each signal gathers the evidence under its own lock, so the three may see different states
    // if the session changes between them.
    return !has_restriction_signal(session) && !has_lock_signal(session) && !has_login_signal(session);
}

bool is_restriction_text(std::string_view text)
{
    return mentions_any(to_lower(text), RESTRICTION_PHRASES);
}

bool is_timeout_text(std::string_view text)
{
    // The brackets belong to the first phrase: "failed (Timeout)" matches, "timeout" alone does
    // not.
    return mentions_any(to_lower(text), TIMEOUT_PHRASES);
}

bool has_timeout_signal(const DownloadSession& session)
{
    return mentions_any(evidence(session, false), TIMEOUT_PHRASES);
}

bool has_success_signal(const DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    // The whole text has to be "ok", in upper or lower case: "OK" passes, "result : OK" does not.
    return to_lower(session.diagnostics.last_workshop_result) == "ok";
}

void reset_retry_state(DownloadSession& session)
{
    // reset_run_evidence locks the same mutex again on this thread, so session.lock has to allow
    // recursive locking. Holding it across both steps keeps other threads that take it from seeing
    // the progress reset with the old evidence still there.
    std::lock_guard guard(session.lock);
    session.progress_mode = PROGRESS_INDETERMINATE;
    session.progress_percent = 0.0;
    session.progress_bytes = 0;
    session.download_run = 1;
    reset_run_evidence(session);
}

void reset_run_evidence(DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    session.awaiting_user = false;
    session.diagnostics.last_error.clear();
    session.diagnostics.last_workshop_result.clear();
    session.diagnostics.last_scheduler_result.clear();
    session.diagnostics.process_output = {};
}

}  // namespace bkf
