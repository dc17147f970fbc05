// The login conversation: anonymous, with a password, with cached credentials, with a password typed
// at the prompt, and the Steam Guard forms (email code, mobile authenticator code, confirmation in
// the phone app). Prompts end without a line end; what follows lands on the same line.
#include <chrono>
#include <thread>

#include "fake_steamcmd/steamcmd_run.h"

namespace bkf::sim {

namespace {

// Gives "" for text of nothing but blanks. "  AB12\r" has first 2 and last 5, so substr(2, 4)
// returns "AB12".
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Finishes the line the caller left open and returns false, so a caller can fail and return in one
// statement.
bool fail_login(RunContext& run, const std::string& reason)
{
    run.console.line("FAILED (" + reason + ")");
    run.failed = true;
    return false;
}

void connected(RunContext& run)
{
    run.console.line("Waiting for client config...OK");
    run.console.line("Waiting for user info...OK");
}

// Asks for the Steam Guard code in the account's form; true when the right code arrives.
bool pass_steam_guard(RunContext& run, const Account& account)
{
    if (account.guard == GuardKind::none) {
        return true;
    }
    // A code set beforehand skips the prompt when it matches; a wrong one is no failure yet but
    // leads to the prompt. Phone confirmation takes no code, so it is excluded.
    if (account.guard != GuardKind::app_confirm && !run.guard_code.empty() &&
        trimmed(run.guard_code) == account.guard_code) {
        return true;
    }
    // Ends the open "Logging in user" line before the instructions.
    run.console.line();
    switch (account.guard) {
        case GuardKind::email:
            run.console.line("Please check your email for the message from Steam, and enter the Steam Guard");
            run.console.line(" code from that message.");
            run.console.line("You can also enter this code at any time using 'set_steam_guard_code'");
            run.console.line(" at the console.");
            run.console.text("Steam Guard code:");
            if (trimmed(run.console.read_line().value_or("")) != account.guard_code) {
                return fail_login(run, "Account Logon Denied");
            }
            return true;
        case GuardKind::mobile:
            run.console.line("Enter the current code from your Steam Guard Mobile Authenticator app");
            run.console.text("Two-factor code:");
            if (trimmed(run.console.read_line().value_or("")) != account.guard_code) {
                return fail_login(run, "Account logon denied, need two-factor code");
            }
            return true;
        case GuardKind::app_confirm:
            run.console.line("Please confirm the login in the Steam Mobile app on your phone.");
            for (int i = 0; i < account.confirm_polls; ++i) {
                run.console.line("Waiting for confirmation...");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Has no line end, so the "OK" from log_in completes it. With confirm_polls at 3 the
            // wait is about 300 ms, and this is the fourth such message.
            run.console.text("Waiting for confirmation...");
            return true;
        case GuardKind::none:
            break;
    }
    return true;
}

}  // namespace

// Takes the user name and an optional password, and returns true with run.login set or false with
// run.failed set. Without a password it tries, in order, cached credentials, the no-prompt rule
// and the prompt.
bool log_in(RunContext& run, const std::vector<std::string>& values)
{
    run.console.line();
    if (values.empty()) {
        run.console.line("ERROR! No user name given to login.");
        run.failed = true;
        return false;
    }
    const std::string& name = values[0];
    if (name == "anonymous") {
        run.console.text("Connecting anonymously to Steam Public...");
        run.console.line("OK");
        connected(run);
        run.login = name;
        run.record.set_login(name, !run.guard_code.empty());
        return true;
    }
    // Recorded before the outcome is known, so a refused login leaves its name too.
    run.record.set_login(name, !run.guard_code.empty());
    // An unknown name gets a default Account and goes through the same checks.
    const Account account = run.catalog.find_account(name) ? *run.catalog.find_account(name) : Account{};
    std::string password = values.size() > 1 ? values[1] : "";
    // A password on the command line rules out the cached path, even for a remembered name.
    const bool cached = password.empty() && run.state.has_cached_login(name);

    if (password.empty() && !cached) {
        if (run.no_prompt_for_password) {
            run.console.text("Logging in user '" + name + "' to Steam Public...");
            return fail_login(run, "No cached credentials and @NoPromptForPassword is set");
        }
        run.console.text("password:");
        password = trimmed(run.console.read_line().value_or(""));
    }
    run.console.text("Logging in user '" + name + "' to Steam Public...");
    // Tested before the paths split, so cached credentials are refused as well.
    if (account.rate_limited) {
        return fail_login(run, "Rate Limit Exceeded");
    }
    if (cached) {
        run.console.line();
        run.console.line("Using cached credentials. . .");
        run.console.line("Logged in OK");
        run.console.line("Waiting for license info...OK");
    } else {
        // The password text is not compared with anything: a non-empty one passes when the account
        // has password_ok.
        if (password.empty() || !account.password_ok) {
            return fail_login(run, "Invalid Password");
        }
        if (!pass_steam_guard(run, account)) {
            return false;
        }
        run.console.line("OK");
        connected(run);
        // Reached only after password and guard have succeeded; the next run can then log in by
        // name alone.
        run.state.remember_login(name);
    }
    run.login = name;
    return true;
}

}  // namespace bkf::sim
