// The three signals read from a session's evidence after a SteamCMD run delivered nothing: a
// file lock (worth a plain retry), a restriction (Steam refuses the files to this login) and a
// login problem. A failure without any of them is an unknown delivery failure. Also the reset
// of the evidence before each new attempt.
//
// Callers: the download worker, with no lock held (the manager's `_has_restriction_signal`,
// `_has_lock_signal`, `_has_login_signal`, `_is_unknown_delivery_failure` and
// `_reset_retry_state` are thin calls to these). Each takes the session's lock only to copy the
// evidence or to reset it.
#pragma once

#include <array>
#include <string_view>

#include "engine/download_session.h"

namespace bkf {

// Compared with the lower-cased evidence as plain substrings.
inline constexpr std::array<std::string_view, 15> RESTRICTION_PHRASES{
    "access denied",        "ownership",        "license",
    "subscription",         "restricted",       "missing decryption key",
    "manifest unavailable", "not subscribed",   "not owned",
    "download item failed", "403 client error", "401 client error",
    "forbidden for url",    "http 403",         "http 401"};
inline constexpr std::array<std::string_view, 3> LOCK_PHRASES{"locking failed", "file locked", "locked file"};
inline constexpr std::array<std::string_view, 5> LOGIN_PHRASES{
    "invalid password", "steam guard code", "account logon denied", "no cached credentials", "password:"};
// SteamCMD gave up waiting for the download: "ERROR! Download item ID failed (Timeout)." and the
// older "ERROR! Timeout downloading item ID" (printed without a line end, so it may run into the
// next text).
inline constexpr std::array<std::string_view, 2> TIMEOUT_PHRASES{"(timeout)", "timeout downloading item"};

// Restriction: searched in the access message, the three diagnostics texts and the ring.
bool has_restriction_signal(const DownloadSession& session);
// Lock and login: searched in the three diagnostics texts and the ring (not the access message).
bool has_lock_signal(const DownloadSession& session);
bool has_login_signal(const DownloadSession& session);
// Steam turned down the Steam Guard or two-factor code that was given ("Steam Guard
// code:FAILED (Account Logon Denied)"); searched where the login signal is.
bool has_refused_guard_code_signal(const DownloadSession& session);
// How an account's login went wrong, read where the login signal is: Steam refused the password
// ("FAILED (Invalid Password)"), needed one that was not held ("No cached credentials ..."), asked for a
// Steam Guard code that was not given (by e-mail: "Steam Guard code:", or from the phone app:
// "Two-factor code:"), or just did not log on ("ERROR! Not logged on."). `code_given`: a Steam Guard code
// was given for the run, so a code prompt is no code asked for.
enum class AccountLoginFailure {
    none,
    password_refused,
    password_needed,
    guard_code_email,
    guard_code_app,
    not_logged_on
};
AccountLoginFailure account_login_failure(const DownloadSession& session, bool code_given);

// None of the three.
bool is_unknown_delivery_failure(const DownloadSession& session);

// True for a console or log text in which SteamCMD reports its download timeout.
// A console line of SteamCMD's that says Steam refuses an item's files to this login.
bool is_restriction_text(std::string_view text);
bool is_timeout_text(std::string_view text);
// SteamCMD stopped waiting for the download (searched where the login signal is). A large item
// reaches this on most connections; what arrived stays in SteamCMD's downloads folder and the next
// run carries on from there.
bool has_timeout_signal(const DownloadSession& session);

// SteamCMD reported the item downloaded: its console's "Success. Downloaded item ..." line or the
// workshop log's "Download item ID result : OK".
bool has_success_signal(const DownloadSession& session);

// Before a new attempt or mode: indeterminate, 0 %, no bytes seen, empty diagnostics texts and
// ring. The access record, the phase, the expected size and the log offsets stay.
void reset_retry_state(DownloadSession& session);

// Before a run that carries on with a timed-out download: empty diagnostics texts and ring, and
// nothing else; the percentage and the bytes seen stay, so the progress never goes back.
void reset_run_evidence(DownloadSession& session);

}  // namespace bkf
