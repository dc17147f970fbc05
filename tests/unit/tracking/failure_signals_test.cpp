/*
 * Checks how a failed download is classified from the texts its session has gathered. Most tests
 * build a fresh DownloadSession, place evidence in it directly with put or by feeding lines to the
 * parsers, and then ask the signal functions what they see. Restriction, lock, login and timeout
 * are read from the diagnostics: the last results, the last error and the kept process output. The
 * access message counts for restriction only. A failure without a restriction, lock or login
 * signal is an unknown delivery failure. The last tests cover the two resets, which differ in
 * whether progress survives.
 */
#include "engine/failure_signals.h"

#include <gtest/gtest.h>

#include <cctype>

#include "engine/line_splitter.h"
#include "engine/progress_tracking.h"
#include "net/http_client.h"

namespace bkf {
namespace {

// Each value names one text of the session that a signal may be read from; put maps it to the
// field.
enum class Where { AccessMessage, WorkshopResult, SchedulerResult, LastError, Ring };

// The session's lock is held only while the text is written and is free again when the signal
// functions run. The first four places are overwritten, while Ring adds an entry, with the
// "[stdout] " mark in front of the text.
void put(DownloadSession& session, Where where, const std::string& text)
{
    std::lock_guard guard(session.lock);
    switch (where) {
        case Where::AccessMessage:
            session.access.message = text;
            break;
        case Where::WorkshopResult:
            session.diagnostics.last_workshop_result = text;
            break;
        case Where::SchedulerResult:
            session.diagnostics.last_scheduler_result = text;
            break;
        case Where::LastError:
            session.diagnostics.last_error = text;
            break;
        case Where::Ring:
            session.diagnostics.process_output.push_back("[stdout] " + text);
            break;
    }
}

std::string to_upper_for_test(std::string text)
{
    for (char& c : text) {
        // The cast matters because std::toupper is undefined for negative values, which a plain
        // char outside ASCII can have.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Comparing all three flags at once makes a test fail on a signal too many as well as on one that
// is missing. The defaulted operator compares member by member.
struct Signals {
    bool restriction, lock, login;
    bool operator==(const Signals&) const = default;
};

Signals signals_of(const DownloadSession& session)
{
    // The values fill the fields by position, so the order here must follow the declaration:
    // restriction, lock, login.
    return {has_restriction_signal(session), has_lock_signal(session), has_login_signal(session)};
}

TEST(FailureSignals, EachPhraseRaisesItsSignalInAnyCase)
{
    for (const auto phrase : RESTRICTION_PHRASES) {
        // A new session for each phrase keeps the evidence of one from standing in for the next.
        DownloadSession session("job", "?id=1", "1");
        // The phrase is upper-cased and put between other words, so it has to be found inside a
        // longer text and without regard to case.
        put(session, Where::LastError, "x " + to_upper_for_test(std::string(phrase)) + " y");
        EXPECT_EQ(signals_of(session), (Signals{true, false, false})) << phrase;
    }
    for (const auto phrase : LOCK_PHRASES) {
        DownloadSession session("job", "?id=1", "1");
        put(session, Where::Ring, std::string(phrase));
        EXPECT_EQ(signals_of(session), (Signals{false, true, false})) << phrase;
        // A failure with a known cause must not be reported as unknown as well.
        EXPECT_FALSE(is_unknown_delivery_failure(session));
    }
    for (const auto phrase : LOGIN_PHRASES) {
        DownloadSession session("job", "?id=1", "1");
        put(session, Where::WorkshopResult, std::string(phrase));
        EXPECT_EQ(signals_of(session), (Signals{false, false, true})) << phrase;
    }
}

TEST(FailureSignals, TheAccessMessageCountsOnlyForRestriction)
{
    struct Case {
        Where where;
        const char* text;
        Signals expected;
    };
    // "file locked" appears twice on purpose: in the access message it raises nothing, as the
    // scheduler result it raises the lock signal. "Access Denied" does count in the access
    // message. The message about checking anonymous download is an ordinary status text and must
    // stay without a signal.
    const Case cases[] = {
        {Where::AccessMessage, "Steam says: Access Denied", {true, false, false}},
        {Where::AccessMessage, "file locked", {false, false, false}},
        {Where::AccessMessage, "invalid password", {false, false, false}},
        {Where::SchedulerResult, "file locked", {false, true, false}},
        {Where::LastError, "Steam Guard code required", {false, false, true}},
        {Where::Ring,
         "Logging in user 'x' to Steam Public...FAILED (Invalid Password)",
         {false, false, true}},
        {Where::AccessMessage,
         "Checking whether anonymous download is allowed for this game...",
         {false, false, false}},
    };
    for (const auto& c : cases) {
        DownloadSession session("job", "?id=1", "1");
        put(session, c.where, c.text);
        EXPECT_EQ(signals_of(session), c.expected) << c.text;
    }
}

TEST(FailureSignals, MissingDecryptionKeyOnTheConsoleIsARestrictionTwice)
{
    DownloadSession session("job", "?id=1", "1");
    // This one line leaves evidence in two places, as a kept console line and as a short text in
    // last_scheduler_result. The rest of the test takes them away in turn.
    parse_process_line(session, "stdout",
                       "Update Canceled: Failed to initialize depot (MISSING Decryption Key)");
    EXPECT_TRUE(has_restriction_signal(session));
    EXPECT_EQ(session.diagnostics.last_scheduler_result, "Missing decryption key");
    // Each source alone is enough.
    session.diagnostics.last_scheduler_result.clear();
    // The last error is emptied too, so that the next check rests on the kept console line.
    session.diagnostics.last_error.clear();
    EXPECT_TRUE(has_restriction_signal(session));
    // Now the console line goes and the scheduler text comes back, so the second source is tested
    // by itself.
    session.diagnostics.process_output.clear();
    session.diagnostics.last_scheduler_result = "Missing decryption key";
    EXPECT_TRUE(has_restriction_signal(session));
}

TEST(FailureSignals, StepsThatWentWellAreNoEvidence)
{
    DownloadSession session("job", "?id=1", "1");
    for (const char* line :
         {"Logging in user 'name' to Steam Public...", "Logged in OK", "Waiting for client config...OK",
          "Waiting for license info...OK", "Waiting for user info...OK"}) {
        parse_process_line(session, "stdout", line);
    }
    // All five lines were kept, so the missing signal below comes from how they are read and not
    // from an empty buffer.
    EXPECT_EQ(session.diagnostics.process_output.size(), 5U);
    EXPECT_TRUE(is_unknown_delivery_failure(session));
    // The word "license" also occurs in a good line above; here the line reports a failed check,
    // and that makes it a restriction.
    parse_process_line(session, "stdout", "License check failed for this item");
    EXPECT_TRUE(has_restriction_signal(session));
}

TEST(FailureSignals, TheAppsFailureCausesInTheWorkshopLogAreEvidence)
{
    // The flag says whether the cause is a restriction. A disk write failure raises none of the
    // three signals, so it has to end as an unknown failure.
    const std::pair<const char*, bool> cases[] = {
        {"[2024-12-30 20:18:38] [AppID 244850] Update canceled: Failed to initialize depot 244850, manifest "
         "4 "
         "(Missing decryption key) (Missing decryption key)",
         true},
        {"[2024-12-30 20:18:38] [AppID 244850] Failed to get item info: Access Denied", true},
        {"[2024-12-30 20:18:38] [AppID 244850] Update workshop job for app 244850 canceled: Failed to write "
         "patch "
         "state file for depotID 244850 (Disk write failure)",
         false},
    };
    for (const auto& [line, restricted] : cases) {
        DownloadSession session("job", "?id=2306920249", "2306920249");
        // The app id is the one in the "[AppID 244850]" mark of the log lines, and the item id
        // given to the session is the one in the result line.
        session.item.app_id = "244850";
        parse_workshop_log(session, line);
        // The plain "Failure" result comes after the line with the cause and must not hide it, so
        // the checks run only once both are parsed.
        parse_workshop_log(session,
                           "[2024-12-30 20:18:38] [AppID 244850] Download item 2306920249 result : Failure");
        EXPECT_EQ(has_restriction_signal(session), restricted) << line;
        EXPECT_EQ(is_unknown_delivery_failure(session), !restricted) << line;
    }
}

TEST(FailureSignals, RefusedDirectDownloadIsARestrictionButATimeoutIsNot)
{
    struct Case {
        // The text is a std::string because what() returns a pointer into a temporary
        // HttpStatusError, which is gone once the array has been built.
        std::string error;
        bool restricted;
    };
    // The error texts come from HttpStatusError itself, so a change in its wording that breaks the
    // recognition shows up here. Only 401 and 403 mean refused access; a missing file, a server
    // error or a slow transfer does not.
    const Case cases[] = {
        {HttpStatusError(403, "Forbidden", "http://127.0.0.1:1/files/a.zip").what(), true},
        {HttpStatusError(401, "Unauthorized", "http://127.0.0.1:1/files/a.zip").what(), true},
        {HttpStatusError(404, "Not Found", "http://127.0.0.1:1/files/a.zip").what(), false},
        {HttpStatusError(500, "Internal Server Error", "http://127.0.0.1:1/files/a.zip").what(), false},
        {"Operation too slow. Less than 1 bytes/sec transferred the last 120 seconds (http://127.0.0.1:1/f)",
         false},
    };
    for (const auto& c : cases) {
        DownloadSession session("job", "?id=1", "1");
        push_diagnostic(session, "direct_url", c.error);
        put(session, Where::LastError, c.error);
        EXPECT_EQ(has_restriction_signal(session), c.restricted) << c.error;
    }
}

TEST(ResetRetryState, ClearsTheEvidenceAndProgressOnly)
{
    DownloadSession session("job", "?id=1", "1");
    // The texts below cover all three signals and every diagnostics field, so a field that the
    // reset forgets would still raise one of them.
    put(session, Where::LastError, "file locked, Steam Guard code required");
    put(session, Where::WorkshopResult, "Access Denied");
    put(session, Where::SchedulerResult, "Missing decryption key");
    put(session, Where::Ring, "locking failed");
    put(session, Where::AccessMessage, "<checkingAccess>");
    // The values differ from what the reset leaves behind, so both clearing and keeping can be
    // seen.
    session.progress_mode = PROGRESS_DETERMINATE;
    session.progress_percent = 42.0;
    session.progress_bytes = 420;
    session.expected_bytes = 1000;
    session.phase = PHASE_DOWNLOADING;
    // The two numbers are the content and workshop offsets, in that order. They differ so that a
    // mix-up would show.
    session.log_offsets = {11, 22};

    reset_retry_state(session);

    EXPECT_EQ(signals_of(session), (Signals{false, false, false}));
    EXPECT_TRUE(is_unknown_delivery_failure(session));
    EXPECT_EQ(session.progress_mode, "indeterminate");
    EXPECT_EQ(session.progress_percent, 0.0);
    EXPECT_EQ(session.progress_bytes, 0);
    EXPECT_TRUE(session.diagnostics.process_output.empty());
    // The access message is not part of the diagnostics, so it stays, and so do the expected size,
    // the phase and the log offsets.
    EXPECT_EQ(session.access.message, "<checkingAccess>");
    EXPECT_EQ(session.expected_bytes, 1000);
    EXPECT_EQ(session.phase, "downloading");
    EXPECT_EQ(session.log_offsets.content, 11U);
    EXPECT_EQ(session.log_offsets.workshop, 22U);

    // A restriction phrase in the access message survives the reset.
    put(session, Where::AccessMessage, "This item is restricted");
    EXPECT_FALSE(is_unknown_delivery_failure(session));
}

// Every form in which SteamCMD reports its download timeout, as it arrives on the console (with
// or without a line end, glued to the next text), through the line splitter and the tracking.
TEST(TimeoutSignal, EveryFormOfSteamCmdsTimeoutIsRecognised)
{
    struct Case {
        const char* name;
        // Each text should come to a single line, because the loop expects the same answer from
        // every line of a case as from the whole session.
        std::string console;  // the bytes as SteamCMD prints them
        bool timeout;
    };
    const Case cases[] = {
        {"current form", "ERROR! Download item 443789495 failed (Timeout).\n", true},
        {"current form, no line end", "ERROR! Download item 443789495 failed (Timeout).", true},
        {"current form, Windows line end", "ERROR! Download item 443789495 failed (Timeout).\r\n", true},
        {"older form, no line end", "Downloading item 583496184 ...ERROR! Timeout downloading item 583496184",
         true},
        {"older form into Redirecting",
         "Downloading item 583496184 ...ERROR! Timeout downloading item 583496184Redirecting stderr to "
         "'G:\\games\\SteamCMD\\logs\\stderr.txt'\n",
         true},
        {"older form, upper case", "ERROR! TIMEOUT DOWNLOADING ITEM 583496184\n", true},
        {"no connection", "ERROR! Download item 1439605692 failed (No Connection).\n", false},
        {"failure", "ERROR! Download item 1439605692 failed (Failure).\n", false},
        {"i/o", "ERROR! Download item 1439605692 failed (I/O Operation Failed).\n", false},
        {"success", "Success. Downloaded item 2306920249 to \"C:\\x\" (1056527 bytes)\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadSession session("job", "?id=1", "1");
        LineSplitter splitter;
        std::vector<std::string> lines = splitter.feed(c.console);
        // Text without a line end stays in the splitter until finish hands it out. Without this
        // step the cases that have no line end would never reach the tracking.
        if (auto rest = splitter.finish()) {
            lines.push_back(*rest);
        }
        for (const auto& line : lines) {
            consume(session, "stdout", line, {});
            // The text test is checked line by line and the session's signal once after all lines,
            // so a failure shows whether reading or storing went wrong.
            EXPECT_EQ(is_timeout_text(line), c.timeout) << line;
        }
        EXPECT_EQ(has_timeout_signal(session), c.timeout);
        // A timeout is neither a restriction, nor a lock, nor a login problem.
        EXPECT_EQ(signals_of(session), (Signals{false, false, false}));
    }
}

TEST(TimeoutSignal, IsReadFromEveryDiagnosticsText)
{
    // Each place gets its own session, so the timeout must be found there without help from
    // another. The access message is left out here and checked below.
    for (const Where where : {Where::WorkshopResult, Where::SchedulerResult, Where::LastError, Where::Ring}) {
        DownloadSession session("job", "?id=1", "1");
        put(session, where, "ERROR! Download item 9 failed (Timeout).");
        // A scoped enum has no stream output of its own, so the number is printed: 1 is
        // WorkshopResult and 4 is Ring.
        EXPECT_TRUE(has_timeout_signal(session)) << static_cast<int>(where);
    }
    DownloadSession session("job", "?id=1", "1");
    put(session, Where::AccessMessage, "Download item 9 failed (Timeout).");
    EXPECT_FALSE(has_timeout_signal(session));
}

// Before a run that carries on after a timeout the evidence goes but the progress stays, so the
// percentage never jumps back.
TEST(ResetRunEvidence, ClearsTheEvidenceButKeepsTheProgress)
{
    DownloadSession session("job", "?id=1", "1");
    // The timeout is put into all four diagnostics texts, so one that is left behind would keep
    // the signal raised.
    put(session, Where::LastError, "ERROR! Download item 9 failed (Timeout).");
    put(session, Where::WorkshopResult, "Timeout");
    put(session, Where::SchedulerResult, "Timeout");
    put(session, Where::Ring, "ERROR! Download item 9 failed (Timeout).");
    session.progress_mode = PROGRESS_DETERMINATE;
    session.progress_percent = 42.0;
    session.progress_bytes = 420;
    // Run 3 stands for a download already carried on twice; the number must outlive this reset.
    session.download_run = 3;

    reset_run_evidence(session);

    EXPECT_FALSE(has_timeout_signal(session));
    EXPECT_TRUE(session.diagnostics.process_output.empty());
    // These are the fields that reset_retry_state sets back to indeterminate and zero. Calling
    // that function here instead would lose the 42 percent.
    EXPECT_EQ(session.progress_mode, "determinate");
    EXPECT_EQ(session.progress_percent, 42.0);
    EXPECT_EQ(session.progress_bytes, 420);
    EXPECT_EQ(session.download_run, 3);

    // A fresh start (another attempt or login) begins again at the first run.
    reset_retry_state(session);
    // The count goes back to 1 and not to 0, as the first run is number 1.
    EXPECT_EQ(session.download_run, 1);
}

}  // namespace
}  // namespace bkf
