/*
 * Checks how the text SteamCMD writes becomes the state of a DownloadSession. read_log_delta takes
 * from a log file what it gained since an offset, parse_content_log and parse_workshop_log turn
 * such lines into phase, expected size, last results and diagnostics entries, and refresh_progress
 * joins these steps and adds the percentage from the bytes on disk. Console lines go through
 * consume, which may also answer a prompt or stop the run. Several tables build a fresh session
 * for each row; the tables of steps reuse the fixture's session, because what one step leaves
 * behind is part of the check.
 */
#include "engine/progress_tracking.h"

#include <gtest/gtest.h>

#include <limits>

#include "test_fixtures.h"
#include "text/utf8_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;

// Returns the key in angle brackets, so an expected message such as "<downloadingFiles>" shows
// which text was asked for and does not depend on its wording.
const TextLookup T = [](std::string_view key) { return "<" + std::string(key) + ">"; };

// Copies the entries while session.lock is held, so a test compares a list that cannot change
// under it. Call it without holding the lock.
std::vector<std::string> ring(const DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    return {session.diagnostics.process_output.begin(), session.diagnostics.process_output.end()};
}

class TrackingTest : public ::testing::Test {
protected:
    TrackingTest() : session("job", "?id=2306920249", "2306920249")
    {
        // The content log parser filters on this id; a session without one takes no line from that
        // log.
        session.item.app_id = "244850";
        session.state = STATE_RUNNING;
    }
    DownloadSession session;
};

TEST(ReadLogDelta, ReadsOnlyWhatTheLogGained)
{
    test::TempDir dir;
    const auto log = dir / "content_log.txt";
    // The file does not exist yet: the offset comes back as it was and no text is read.
    EXPECT_EQ(read_log_delta(log, 7).offset, 7U);
    EXPECT_EQ(read_log_delta(log, 7).text, "");

    test::write_file(log, "first\n");
    auto delta = read_log_delta(log, 0);
    EXPECT_EQ(delta.offset, 6U);
    EXPECT_EQ(delta.text, "first\n");
    EXPECT_EQ(read_log_delta(log, delta.offset).text, "");

    test::write_file(log, "first\nsecond \xFF\n");
    // The offset counts bytes in the file, not in the text returned: nine new bytes take it from 6
    // to 15, though the replacement character makes the text eleven bytes long.
    delta = read_log_delta(log, delta.offset);
    EXPECT_EQ(delta.text, "second \xEF\xBF\xBD\n");
    EXPECT_EQ(delta.offset, 15U);

    // A log that became shorter than the offset was replaced: read it from its start.
    test::write_file(log, "new\n");
    delta = read_log_delta(log, 15);
    EXPECT_EQ(delta.text, "new\n");
    EXPECT_EQ(delta.offset, 4U);
}

TEST(ReadLogDelta, LeavesALineStillBeingWrittenForTheNextRead)
{
    test::TempDir dir;
    const auto log = dir / "workshop_log.txt";
    test::write_file(log, "[AppID 2135150] Update canceled: Failed to initialize depot");
    // The offset stays at 0, so the next read begins at the start of the same line and can return
    // it whole.
    auto delta = read_log_delta(log, 0);
    EXPECT_EQ(delta.text, "");
    EXPECT_EQ(delta.offset, 0U);

    test::write_file(
        log, "[AppID 2135150] Update canceled: Failed to initialize depot (Missing decryption key)\n[Ap");
    delta = read_log_delta(log, delta.offset);
    EXPECT_EQ(delta.text,
              "[AppID 2135150] Update canceled: Failed to initialize depot (Missing decryption key)\n");
    EXPECT_EQ(read_log_delta(log, delta.offset).text, "");
}

// Only "\n" ends a log line (a "\r" before it is dropped when the lines are split): a line still
// being written that holds a carriage return is not handed out in two halves, the first of which
// would lose the rest of its line (here the app id that makes the line count).
TEST(ReadLogDelta, ACarriageReturnInsideALineDoesNotEndIt)
{
    test::TempDir dir;
    const auto log = dir / "content_log.txt";
    test::write_file(log, "first\n[2024-01-01\r10:00:00] AppID 244850 update changed : Runn");
    // Offset 6 is just after "first\n"; moving it past the "\r" would cut "[2024-01-01" off the
    // line that the next read returns.
    auto delta = read_log_delta(log, 0);
    EXPECT_EQ(delta.text, "first\n");
    EXPECT_EQ(delta.offset, 6U);

    test::write_file(log, "first\n[2024-01-01\r10:00:00] AppID 244850 update changed : Running,\r\n");
    delta = read_log_delta(log, delta.offset);
    EXPECT_EQ(delta.text, "[2024-01-01\r10:00:00] AppID 244850 update changed : Running,\r\n");
    EXPECT_EQ(delta.offset, fs::file_size(log));
}

// After SteamCMD has exited nothing finishes its last log line: the final pass reads it as it is.
TEST(ReadLogDelta, TheFinalReadIncludesALastLineWithoutLineEnd)
{
    test::TempDir dir;
    const auto log = dir / "workshop_log.txt";
    test::write_file(
        log, "[AppID 4000] Download item 5001 result : OK\n[AppID 4000] Update canceled: Access Denied");
    // By default the last line is held back and the offset stays at its start, which lets the
    // final read below pick up just that line.
    auto delta = read_log_delta(log, 0);
    EXPECT_EQ(delta.text, "[AppID 4000] Download item 5001 result : OK\n");
    delta = read_log_delta(log, delta.offset, LogTail::include);
    EXPECT_EQ(delta.text, "[AppID 4000] Update canceled: Access Denied");
    EXPECT_EQ(delta.offset, fs::file_size(log));
    EXPECT_EQ(read_log_delta(log, delta.offset, LogTail::include).text, "");
}

// A log that gained more than is read at a time comes out as one read of all of it would: lines
// and characters that straddle two reads whole, invalid bytes replaced.
TEST(ReadLogDelta, ReadsALargeGainWhole)
{
    test::TempDir dir;
    const auto log = dir / "content_log.txt";
    // With 65535 letters before it, the two-byte "é" has one byte on each side of the 64 KiB mark,
    // so repairing each 64 KiB piece by itself would spoil it.
    std::string text = std::string(64 * 1024 - 1, 'a') + "\u00E9 straddles the first read\n";
    for (int i = 0; i < 3000; ++i) {
        text += "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 97), 'x') +
                " \u00E9\u20AC\U0001F600" + (i % 500 == 7 ? "\xFF\xE2\x82" : "") + "\n";
    }
    const std::string finished = text;
    text += "unfinished \u00E9";
    test::write_file(log, text);

    auto delta = read_log_delta(log, 0);
    EXPECT_EQ(delta.offset, finished.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole text, which is a few
    // hundred kilobytes long.
    EXPECT_TRUE(delta.text == repair_utf8(finished));
    // 0xFF becomes one replacement character, and the cut-off sequence 0xE2 0x82 becomes one as
    // well, so two stand before the line end.
    EXPECT_NE(delta.text.find("\uFFFD\uFFFD\n"), std::string::npos);

    delta = read_log_delta(log, 100);
    EXPECT_TRUE(delta.text == repair_utf8(finished.substr(100)));
    delta = read_log_delta(log, 0, LogTail::include);
    EXPECT_EQ(delta.offset, text.size());
    EXPECT_TRUE(delta.text == repair_utf8(text));
}

// An unfinished line is held until it is 64 KiB long (however many reads that takes), and then
// only when nothing before it ended a line.
TEST(ReadLogDelta, HoldsAnUnfinishedLineUntilItIsLong)
{
    test::TempDir dir;
    const auto log = dir / "content_log.txt";
    const std::string kib64(64 * 1024, 'x');
    // One byte short of 64 KiB is held and exactly 64 KiB is given out; three times that and one
    // byte more comes whole from a single call. In the last case "a\n" ends a line, so the long
    // rest stays behind and the offset is 2.
    const std::pair<std::string, std::string> cases[] = {
        {kib64.substr(1), ""},
        {kib64, kib64},
        {kib64 + kib64 + kib64 + "y", kib64 + kib64 + kib64 + "y"},
        {"a\n" + kib64 + kib64, "a\n"},
    };
    for (const auto& [text, expected] : cases) {
        test::write_file(log, text);
        const auto delta = read_log_delta(log, 0);
        EXPECT_EQ(delta.text.size(), expected.size()) << text.size();
        EXPECT_TRUE(delta.text == expected) << text.size();
        EXPECT_EQ(delta.offset, expected.size()) << text.size();
    }
}

TEST_F(TrackingTest, RingKeepsTheNewestFortyCleanedEntries)
{
    for (int i = 1; i <= 41; ++i) {
        push_diagnostic(session, "stdout", "  line   " + std::to_string(i) + " ");
    }
    push_diagnostic(session, "stdout", " \t ");
    push_diagnostic(session, "stderr", ": - ,");
    const auto entries = ring(session);
    ASSERT_EQ(entries.size(), 40U);
    EXPECT_EQ(entries.front(), "[stdout] line 2");
    EXPECT_EQ(entries.back(), "[stdout] line 41");
}

TEST_F(TrackingTest, ConsoleLinesSetTheDiagnosticsTexts)
{
    struct Case {
        const char* line;
        const char* last_error;
        const char* workshop_result;
        const char* scheduler_result;
        bool in_ring;
    };
    // A line can set two texts at once: the one that reports a downloaded item and then FAILED
    // sets both the result "OK" and the error. The missing key is stored in one spelling whatever
    // the case of the line. "Redirecting stderr" is no error in spite of its "err", and a blank
    // line does not reach the ring.
    const Case cases[] = {
        {"ERROR! Download item 1439605692 failed (No Connection).",
         "ERROR! Download item 1439605692 failed (No Connection).", "", "", true},
        {R"(Success. Downloaded item 2306920249 to "C:\SEServer\steamcmd\steamapps\workshop\content\244850\2306920249" (1056527 bytes))",
         "", "OK", "", true},
        {"SUCCESS. DOWNLOADED ITEM 5 to x, then FAILED", "SUCCESS. DOWNLOADED ITEM 5 to x, then FAILED", "OK",
         "", true},
        {"Update canceled: Failed to initialize depot 2135150 (MISSING DECRYPTION KEY)",
         "Update canceled: Failed to initialize depot 2135150 (MISSING DECRYPTION KEY)", "",
         "Missing decryption key", true},
        {"Some Error here", "Some Error here", "", "", true},
        {"Warning: failed to set thread priority", "Warning: failed to set thread priority", "", "", true},
        {"Loading Steam API...OK", "", "", "", true},
        {"Waiting for license info...OK", "", "", "", true},
        {"Waiting for confirmation...OK", "", "", "", true},
        {"Redirecting stderr to 'C:\\SEServer\\steamcmd\\logs\\stderr.txt'", "", "", "", true},
        {"   \t", "", "", "", false},
    };
    for (const auto& c : cases) {
        DownloadSession fresh("job", "?id=1", "1");
        parse_process_line(fresh, "stdout", c.line);
        EXPECT_EQ(fresh.diagnostics.last_error, c.last_error) << c.line;
        EXPECT_EQ(fresh.diagnostics.last_workshop_result, c.workshop_result) << c.line;
        EXPECT_EQ(fresh.diagnostics.last_scheduler_result, c.scheduler_result) << c.line;
        EXPECT_EQ(ring(fresh).size(), c.in_ring ? 1U : 0U) << c.line;
    }
}

TEST(SuccessStepLine, RecognisesStepsThatWentWell)
{
    // Ending in "OK" is not enough by itself: "Logged in OK" is not taken for a step, while
    // "...OK" and "result : OK." are.
    const std::pair<const char*, bool> cases[] = {
        {"Loading Steam API...OK", true},
        {"Waiting for license info...OK", true},
        {"Download item 5 result : OK.", true},
        {"Logged in OK", false},
        {"Logging in user 'name' to Steam Public...FAILED (Rate Limit Exceeded)", false},
        {"OK, then failed", false},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(is_success_step_line(line), expected) << line;
    }
}

TEST_F(TrackingTest, ContentLogLinesOfOtherAppsAreIgnored)
{
    // The ring shows whether a line passed the filter. The depot line passes without the word
    // "AppID", while "appid" in lower case does not.
    const std::pair<const char*, bool> cases[] = {
        {"[2024-01-01 10:00:00] AppID 244850 update started : download 0/0, store 0/0, reuse 0/0, stage 0/0",
         true},
        {"[2024-01-01 10:00:00] AppID 730 update changed : Running,Downloading,", false},
        {"[2024-01-01 10:00:00] Got 1 depot 244850 manifest", true},
        {"[2024-01-01 10:00:00] appid 244850 lower case", false},
        // A plain substring test: app 2448500 passes the filter of app 244850.
        {"[2024-01-01 10:00:00] AppID 2448500 update canceled : x", true},
    };
    for (const auto& [line, kept] : cases) {
        DownloadSession fresh("job", "?id=1", "1");
        fresh.item.app_id = "244850";
        parse_content_log(fresh, line, T);
        EXPECT_EQ(ring(fresh).size(), kept ? 1U : 0U) << line;
        if (kept) {
            // rfind from position 0 can match at the very start alone, so this is a test for the
            // prefix.
            EXPECT_EQ(ring(fresh).front().rfind("[content_log] ", 0), 0U);
        }
    }
    DownloadSession no_app("job", "?id=1", "1");
    // The id is empty both in the session and in the line, so a bare substring test would let the
    // line pass; the parser has to turn it away because the session has no app id.
    parse_content_log(no_app, "AppID  update changed : Downloading", T);
    EXPECT_TRUE(ring(no_app).empty());
}

TEST_F(TrackingTest, StepTokensSelectThePhaseByPriority)
{
    struct Case {
        const char* line;
        bool direct_output;
        const char* phase;
        const char* message;
        std::vector<std::string> tokens;
    };
    // The order in the list does not decide: Downloading wins over the Staging after it, and
    // Committing wins over the Downloading before it. direct_output changes the message for
    // Committing and not the phase. Step names are matched with their case, so "downloading"
    // selects nothing, though it is kept as a token; the words "update changed" match in any case.
    // A closing comma adds no empty token.
    const Case cases[] = {
        {"AppID 244850 update changed : Running,Downloading,Staging,",
         false,
         "downloading",
         "<downloadingFiles>",
         {"Running", "Downloading", "Staging"}},
        {"AppID 244850 App update changed : Running Update,Reconfiguring,",
         false,
         "reconfiguring",
         "<preparingDownload>",
         {"Running Update", "Reconfiguring"}},
        {"AppID 244850 update changed : Downloading, Committing",
         false,
         "committing",
         "<committingFiles>",
         {"Downloading", "Committing"}},
        {"AppID 244850 update changed : Downloading, Committing",
         true,
         "committing",
         "<stagingFiles>",
         {"Downloading", "Committing"}},
        {"AppID 244850 UPDATE CHANGED: Preallocating",
         false,
         "preallocating",
         "<reservingDisk>",
         {"Preallocating"}},
        {"AppID 244850 update changed : Validating,Verifying Staged",
         false,
         "validating",
         "<validatingFiles>",
         {"Validating", "Verifying Staged"}},
        {"AppID 244850 update changed : downloading",
         false,
         "starting",
         "<startingSteamCmd>",
         {"downloading"}},
        {"AppID 244850 update changed : Running,None,",
         false,
         "starting",
         "<startingSteamCmd>",
         {"Running", "None"}},
    };
    for (const auto& c : cases) {
        DownloadSession fresh("job", "?id=1", "1");
        fresh.item.app_id = "244850";
        fresh.phase = PHASE_STARTING;
        // The stale text shows that the message is written anew even where the phase stays
        // "starting".
        fresh.phase_message = "old";
        fresh.direct_output = c.direct_output;
        parse_content_log(fresh, c.line, T);
        EXPECT_EQ(fresh.phase, c.phase) << c.line;
        EXPECT_EQ(fresh.phase_message, c.message) << c.line;
        EXPECT_EQ(fresh.phase_tokens, c.tokens) << c.line;
    }
}

TEST_F(TrackingTest, PhaseStaysAfterACancellation)
{
    session.cancel_requested = true;
    session.phase = PHASE_FAILED;
    session.phase_message = "Download cancelled.";
    // Without the cancellation this token would select "downloading", so a log line read late
    // cannot hide that the run was cancelled.
    set_phase(session, {"Downloading"}, T);
    EXPECT_EQ(session.phase, "failed");
    EXPECT_EQ(session.phase_message, "Download cancelled.");
}

TEST_F(TrackingTest, UpdateStartedRaisesTheExpectedSizeToTheLargestTotal)
{
    session.expected_bytes = 1000;
    // The larger of the two totals, 2500 against 1500, replaces the 1000 known before. The 10 and
    // 20 of the second line are below that and change nothing.
    parse_content_log(session,
                      "AppID 244850 update started : download 0/1500, store 0/0, reuse 0/0, stage 0/2500", T);
    EXPECT_EQ(session.expected_bytes, 2500);
    parse_content_log(session,
                      "AppID 244850 update started : download 0/10, store 0/0, reuse 0/0, stage 0/20", T);
    EXPECT_EQ(session.expected_bytes, 2500);
}

TEST_F(TrackingTest, SchedulerResultIsTakenWhenTheAppLeavesTheSchedule)
{
    // This line has a result as well, "No Error", but the app stays in the schedule, so nothing is
    // stored.
    parse_content_log(
        session, "AppID 244850 scheduler finished : staying in schedule (result No Error, state 0x40a)", T);
    EXPECT_EQ(session.diagnostics.last_scheduler_result, "");
    parse_content_log(
        session,
        "AppID 244850 scheduler finished : removed from schedule (result  Access Denied , state 0x0)", T);
    // The recogniser hands out "Access Denied " with its closing blank; the session keeps the text
    // trimmed.
    EXPECT_EQ(session.diagnostics.last_scheduler_result, "Access Denied");
}

TEST_F(TrackingTest, WorkshopLogGivesTheItemsResultAndTheAppsFailureCauses)
{
    struct Case {
        const char* line;
        const char* result;
        bool in_ring;
    };
    // A result must name this item, so item 999 of the same app is left out, and a failure cause
    // must carry "[AppID 244850]": unlike in the content log, app 2448500 does not pass. A line of
    // the app that is neither, such as the one about loaded items, takes no place in the ring.
    const Case cases[] = {
        {"[2024-12-30 20:18:37] [AppID 244850] Download item 2306920249 requested by app", "", true},
        {"[2024-12-30 20:18:38] [AppID 244850] Download item 2306920249 result : Failure", "Failure", true},
        {"[2024-12-30 20:18:38] [AppID 244850] Download item 2306920249 result : OK", "OK", true},
        {"[2024-12-30 20:18:38] [AppID 244850] Download item 999 result : Failure", "", false},
        {"[2024-12-30 20:18:38] [AppID 244850] Update canceled: Failed to initialize depot 244850, manifest "
         "41 "
         "(Missing decryption key) (Missing decryption key)",
         "", true},
        {"[2024-12-30 20:18:38] [AppID 244850] Failed to get item info: Access Denied", "", true},
        {"[2024-12-30 20:18:38] [AppID 244850] Update workshop job for app 244850 canceled: Failed to write "
         "patch "
         "state file for depotID 244850 (Disk write failure)",
         "", true},
        {"[2024-12-30 20:18:38] [AppID 2448500] Failed to get item info: Access Denied", "", false},
        {"[2024-12-30 20:18:37] [AppID 244850] Loaded workshop items in "
         "\"D:\\steamcmd\\steamapps\\workshop\" "
         "(0 installed, 0 needed)",
         "", false},
    };
    for (const auto& c : cases) {
        DownloadSession fresh("job", "?id=2306920249", "2306920249");
        fresh.item.app_id = "244850";
        parse_workshop_log(fresh, c.line);
        EXPECT_EQ(fresh.diagnostics.last_workshop_result, c.result) << c.line;
        // The check below calls front(), which needs an entry, so a wrong size ends the test here.
        ASSERT_EQ(ring(fresh).size(), c.in_ring ? 1U : 0U) << c.line;
        if (c.in_ring) {
            EXPECT_EQ(ring(fresh).front().rfind("[workshop_log] ", 0), 0U);
        }
    }
}

// Lays out under a temporary directory the paths a refresh looks at, but creates none of the logs
// or item folders, so a test that leaves some unwritten also checks that missing ones are
// accepted.
class RefreshTest : public TrackingTest {
protected:
    RefreshTest()
    {
        paths.content_log = dir / "logs" / "content_log.txt";
        paths.workshop_log = dir / "logs" / "workshop_log.txt";
        paths.runtime_download_item_root = dir / "downloads" / "244850" / "2306920249";
        paths.runtime_content_root = dir / "content" / "244850" / "2306920249";
    }
    test::TempDir dir;
    ProgressPaths paths;
};

TEST_F(RefreshTest, PercentageFollowsTheBytesOnDiskAndStopsBelowCompletion)
{
    struct Step {
        std::int64_t file_size;
        std::size_t downloading;
        std::size_t delivered;
        const char* state;
        const char* phase;
        const char* mode;
        double percent;
    };
    // The session is kept from row to row. 50 of 200 bytes give 25.0 and 120 give 60.0; the next
    // row has at most 20 bytes on disk, yet 60.0 stays. 500 of 200 bytes would be 250 percent and
    // is held at 99.4, so 100.0 is left for completion. An unknown size or the starting phase
    // makes the mode indeterminate.
    const Step steps[] = {
        {0, 0, 0, "running", "starting", "indeterminate", 0.0},
        {200, 0, 0, "running", "starting", "indeterminate", 0.0},
        {200, 0, 0, "running", "downloading", "determinate", 0.0},
        {200, 50, 0, "running", "downloading", "determinate", 25.0},
        {200, 0, 120, "running", "committing", "determinate", 60.0},
        {200, 10, 10, "running", "committing", "determinate", 60.0},  // never goes down
        {200, 500, 0, "running", "staging", "determinate", 99.4},
        {200, 500, 0, "completed", "completed", "determinate", 100.0},
    };
    for (const auto& s : steps) {
        // Both folders are removed so that the bytes measured are this row's; what has to survive
        // lives in the session.
        fs::remove_all(dir / "downloads");
        fs::remove_all(dir / "content");
        if (s.downloading > 0) {
            test::write_file(paths.runtime_download_item_root / "part.bin", std::string(s.downloading, 'x'));
        }
        if (s.delivered > 0) {
            // The file lies in a subfolder, so the measuring has to go down the tree.
            test::write_file(paths.runtime_content_root / "sub" / "file.bin", std::string(s.delivered, 'y'));
        }
        session.item.file_size_bytes = s.file_size;
        session.state = s.state;
        session.phase = s.phase;
        refresh_progress(session, paths, T);
        EXPECT_EQ(session.progress_mode, s.mode) << s.phase << " " << s.downloading;
        EXPECT_DOUBLE_EQ(session.progress_percent, s.percent) << s.phase << " " << s.downloading;
    }
    EXPECT_EQ(session.progress_bytes, 500);
}

TEST_F(RefreshTest, OneHundredFiftyOfOneHundredBytesShowsTheCap)
{
    session.expected_bytes = 100;
    test::write_file(paths.runtime_content_root / "a.bin", std::string(150, 'x'));
    refresh_progress(session, paths, T);
    EXPECT_DOUBLE_EQ(session.progress_percent, 99.4);
    // The snapshot has to carry the same capped value.
    EXPECT_DOUBLE_EQ(session.snapshot()["progressPercent"].get<double>(), 99.4);
}

TEST_F(RefreshTest, LogLinesAreReadOnceAcrossRefreshes)
{
    test::write_file(paths.content_log,
                     "[2024-01-01 10:00:00] AppID 244850 update changed : Running,Downloading,\r\n\n");
    test::write_file(paths.workshop_log,
                     "[2024-01-01] [AppID 244850] Download item 2306920249 result : OK\n");
    refresh_progress(session, paths, T);
    EXPECT_EQ(session.phase, "downloading");
    EXPECT_EQ(session.diagnostics.last_workshop_result, "OK");
    EXPECT_EQ(ring(session).size(), 2U);

    refresh_progress(session, paths, T);
    EXPECT_EQ(ring(session).size(), 2U);

    // The whole file is written again with one more line. It is longer than the stored offset, so
    // it counts as a gain and just the new line is read: the ring goes from 2 entries to 3, not to
    // 4.
    test::write_file(paths.content_log,
                     "[2024-01-01 10:00:00] AppID 244850 update changed : Running,Downloading,\r\n\n"
                     "[2024-01-01 10:00:05] AppID 244850 update changed : Committing,\n");
    refresh_progress(session, paths, T);
    EXPECT_EQ(session.phase, "committing");
    EXPECT_EQ(ring(session).size(), 3U);
    EXPECT_EQ(session.log_offsets.content, fs::file_size(paths.content_log));
}

// The lines of a refresh are read in one go and what they teach is applied at once; the session
// ends as it would after reading them one by one: the ring's newest forty entries in their order
// (content log before workshop log, after what the ring held), the phase of the last step list
// that names one while the steps are the last list's, the largest total and the last results.
TEST_F(RefreshTest, ManyLinesTeachWhatTheyTeachOneByOne)
{
    std::string content;
    for (int i = 0; i < 1200; ++i) {
        const std::string stamp = "[2024-01-01 10:00:" + std::to_string(i) + "] ";
        content += stamp + "AppID 244850 update changed : Running Update," +
                   (i % 3 == 0 ? "Downloading," : "Staging, Committing ,") + "\n";
        // The download totals jump about, so the largest, 5991, is not the last one, which is
        // 5881; the stage totals stay below 910. Keeping the last total instead of the largest
        // would therefore show.
        content += stamp + "AppID 244850 update started : download " + std::to_string(i) + "/" +
                   std::to_string(1000 + (i * 7919) % 5000) + ", stage 0/" + std::to_string(900 + i % 7) +
                   "\n";
        content += stamp + "AppID 730 update changed : Validating,\n";
        content += stamp + "Got 1 depot 244850 manifest " + std::to_string(i) + "\r\n";
        content += stamp + "AppID 244850 scheduler finished : removed from schedule (result Error " +
                   std::to_string(i) + ", state 0x0)\n \t\n\n";
    }
    // The first list names a phase and the second names none, so the phase has to come from one
    // and the tokens from the other.
    content +=
        "AppID 244850 update changed : Validating,\nAppID 244850 update changed : Running Update,None\n";
    // Three of these five lines are kept; the one of app 730 and the one about loaded items are
    // left out. The three take places 37 to 39 of the ring, which leaves 35 and 36 to the last two
    // content lines.
    const std::string workshop =
        "[AppID 244850] Download item 2306920249 result : Failure\n"
        "[AppID 244850] Update canceled: Failed to initialize depot (Missing decryption key)\n"
        "[AppID 730] Update canceled: something else\n"
        "[AppID 244850] Download item 2306920249 result :  OK \n"
        "[AppID 244850] Loaded workshop items\n";
    test::write_file(paths.content_log, content);
    test::write_file(paths.workshop_log, workshop);

    DownloadSession one_by_one("job", "?id=2306920249", "2306920249");
    one_by_one.item.app_id = "244850";
    // Both sessions begin with the same phase and thirty console entries. Far more than forty
    // lines follow, so none of the thirty may be left at the end.
    for (auto* s : {&session, &one_by_one}) {
        s->phase = PHASE_STARTING;
        for (int i = 0; i < 30; ++i) {
            push_diagnostic(*s, "stdout", "console " + std::to_string(i));
        }
    }
    refresh_progress(session, paths, T, LogTail::hold, DiskMeasure::keep);
    // This builds the reference: the texts are split by hand and each line goes to its parser
    // alone, content log first, since the order of the ring depends on it. The plus sign turns the
    // lambdas, which capture nothing, into function pointers, because the list in the loop needs
    // pairs of one type.
    for (const auto& [text, parse] :
         {std::pair{content,
                    +[](DownloadSession&s, std::string_view line) { parse_content_log(s, line, T); }},
          std::pair{workshop,
                    +[](DownloadSession&s, std::string_view line) { parse_workshop_log(s, line); }}}) {
        std::size_t start = 0;
        // The step moves start past the line end before it searches again. Both texts end in "\n",
        // so no tail is left over.
        for (auto end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            parse(one_by_one, line);
        }
    }

    EXPECT_EQ(ring(session), ring(one_by_one));
    const auto entries = ring(session);
    ASSERT_EQ(entries.size(), 40U);
    EXPECT_EQ(entries[35], "[content_log] AppID 244850 update changed : Validating");
    EXPECT_EQ(entries[37], "[workshop_log] [AppID 244850] Download item 2306920249 result : Failure");
    EXPECT_EQ(ring(session).back(), "[workshop_log] [AppID 244850] Download item 2306920249 result : OK");
    // Two equal sessions could be wrong alike, so both are held against fixed values.
    for (const auto* s : {&session, &one_by_one}) {
        EXPECT_EQ(s->phase, "validating");
        EXPECT_EQ(s->phase_message, "<validatingFiles>");
        EXPECT_EQ(s->phase_tokens, (std::vector<std::string>{"Running Update", "None"}));
        EXPECT_EQ(s->expected_bytes, 5991);
        EXPECT_EQ(s->diagnostics.last_scheduler_result, "Error 1199");
        EXPECT_EQ(s->diagnostics.last_workshop_result, "OK");
    }
}

// Totals too large for a byte count count as nothing; the other total of the line still counts.
TEST_F(TrackingTest, AnOverlongTotalCountsAsNothing)
{
    // The download total has twenty digits and exceeds the largest 64-bit count,
    // 9223372036854775807, so the 700 of the stage total is used.
    parse_content_log(session, "AppID 244850 update started : download 0/99999999999999999999, stage 0/700",
                      T);
    EXPECT_EQ(session.expected_bytes, 700);
    // The largest count itself still fits and is accepted.
    parse_content_log(
        session, "AppID 244850 update started : download 0/9223372036854775807, stage 0/99999999999999999999",
        T);
    EXPECT_EQ(session.expected_bytes, std::numeric_limits<std::int64_t>::max());
}

// Stands in for the child process: it notes what would be typed and counts the stops. The
// callbacks hold a pointer to the recorder, so it must stay in place for as long as the
// ConsolePrompts are used.
struct PromptRecorder {
    std::vector<std::string> written;
    int terminated = 0;
    ConsolePrompts prompts(bool account, std::string code, std::string password)
    {
        ConsolePrompts p;
        p.account_mode = account;
        p.guard_code = std::move(code);
        p.password = std::move(password);
        p.write_input = [this](const std::string& text) { written.push_back(text); };
        p.terminate = [this] { ++terminated; };
        return p;
    }
};

TEST_F(TrackingTest, ConsoleAnswersPromptsOrStopsTheRun)
{
    struct Case {
        const char* name;
        bool account;
        const char* code;
        const char* password;
        const char* line;
        std::vector<std::string> written;
        int terminated;
        const char* last_error;
        // The rows where the password is typed set this to 0, as their prompt line is not stored;
        // the other rows keep one entry.
        std::size_t ring_entries = 1;
    };
    // An answer goes out once, with a line end added. A prompt for a code or, in account mode, a
    // password that is not there stops the run and leaves a reason; the password prompt in
    // anonymous mode does neither. Text that merely talks about Steam Guard or the phone writes
    // nothing and stops nothing.
    const Case cases[] = {
        {"email code answered", true, "ABCDE", "pw", "Steam Guard code:", {"ABCDE\n"}, 0, ""},
        {"mobile code answered", true, "ABCDE", "pw", "Two-factor code:", {"ABCDE\n"}, 0, ""},
        {"no code in anonymous mode", false, "", "", "Steam Guard code:", {}, 1, "Steam Guard code required"},
        {"no code for the two-factor prompt",
         true,
         "",
         "pw",
         "Two-factor code:",
         {},
         1,
         "Steam Guard code required"},
        {"password missing", true, "", "", "password:", {}, 1, "Steam password required"},
        {"password typed at the prompt", true, "", "pw", "password:", {"pw\n"}, 0, "", 0},
        {"password prompt after other text",
         true,
         "",
         "pw",
         "Logging in user 'a' ... password: ",
         {"pw\n"},
         0,
         "",
         0},
        {"password prompt in anonymous mode", false, "", "", "password:", {}, 0, ""},
        // Masking the password before the prompt is read would turn the prompt into "***:".
        {"password that is a word of the prompt",
         true,
         "",
         "password",
         "password:",
         {"password\n"},
         0,
         "",
         0},
        {"code that is a word of the prompt", true, "code", "pw", "Two-factor code:", {"code\n"}, 0, ""},
        {"email explanation is no prompt",
         true,
         "",
         "",
         "Please check your email for the message from Steam, and enter the Steam Guard",
         {},
         0,
         ""},
        {"explanation tail is no prompt", true, "", "", " code from that message.", {}, 0, ""},
        {"phone confirmation",
         true,
         "",
         "",
         "Please confirm the login in the Steam Mobile app on your phone.",
         {},
         0,
         ""},
    };
    for (const auto& c : cases) {
        DownloadSession fresh("job", "?id=1", "1");
        PromptRecorder recorder;
        consume(fresh, "stdout", c.line, recorder.prompts(c.account, c.code, c.password));
        EXPECT_EQ(recorder.written, c.written) << c.name;
        EXPECT_EQ(recorder.terminated, c.terminated) << c.name;
        EXPECT_EQ(fresh.diagnostics.last_error, c.last_error) << c.name;
        EXPECT_EQ(ring(fresh).size(), c.ring_entries) << c.name;
    }
}

// While the last console line waits for the user the run is not stalled; every console line counts
// as a sign of life.
TEST_F(TrackingTest, ConsoleLinesCountAndTellWhenTheUserIsAwaited)
{
    struct Step {
        const char* line;
        const char* code;
        bool awaiting_user;
    };
    // The steps run in one session, so the flag has to fall again as well as rise. It follows the
    // latest line: "Waiting for confirmation..." raises it, also when repeated, and the same line
    // with "OK" lowers it. The phone message before it does not raise it yet.
    const Step steps[] = {
        {"Logging in user 'name' to Steam Public...", "", false},
        // Answered with the code at once: Steam, not the user, is waited for, and a Steam that never
        // answers must still count as a stall.
        {"Two-factor code:", "77Q2X", false},
        {"Logged in OK", "", false},
        {"Please confirm the login in the Steam Mobile app on your phone.", "", false},
        {"Waiting for confirmation...", "", true},
        {"Waiting for confirmation...", "", true},
        {"Waiting for confirmation...OK", "", false},
        {"Steam Guard code:", "", false},  // no code: the run is stopped, nobody is waited for
        {"Downloading item 2306920249 ...", "", false},
    };
    std::uint64_t count = 0;
    for (const auto& step : steps) {
        PromptRecorder recorder;
        consume(session, "stdout", step.line, recorder.prompts(true, step.code, "pw"));
        EXPECT_EQ(session.awaiting_user, step.awaiting_user) << step.line;
        EXPECT_EQ(session.console_lines, ++count) << step.line;
    }
}

// A run that carries on after Steam's timeout names its number while it downloads.
TEST_F(TrackingTest, ResumedRunsNameTheirNumberWhileDownloading)
{
    // The text for a resumed run has the {run} placeholder, so the test sees the number put in;
    // other texts come back as their keys.
    const TextLookup texts = [](std::string_view key) {
        return key == "resumingDownload" ? std::string("again (run {run})") : "<" + std::string(key) + ">";
    };
    struct Case {
        int run;
        const char* tokens;
        const char* message;
    };
    const Case cases[] = {
        {1, "Running Update,Downloading,", "<downloadingFiles>"},
        {2, "Running Update,Downloading,", "again (run 2)"},
        {20, "Running Update,Downloading,", "again (run 20)"},
        {3, "Running Update,Committing,", "<committingFiles>"},
    };
    for (const auto& c : cases) {
        session.download_run = c.run;
        parse_content_log(session, std::string("AppID 244850 update changed : ") + c.tokens, texts);
        EXPECT_EQ(session.phase_message, c.message) << c.run;
        // A resumed run has such a message in any phase: run 3 has one too, although its session
        // shows the text for committing.
        EXPECT_EQ(resumed_run_message(session, texts).has_value(), c.run > 1);
    }
}

// A slow walk spaces the walks out, but never so far that the stall limit passes without one.
TEST(DiskWalkSpacing, GrowsWithTheWalkUpToThirtySecondsAndAThirdOfTheStallLimit)
{
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds walk_took;
        std::chrono::milliseconds stall_limit;
        std::chrono::milliseconds spacing;
    };
    // The spacing is a hundred times the walk, held down to 30 s and to a third of the stall
    // limit. For 100 ms that is 10 s; for 6 s it would be 600 s, so 30 s applies; for 1 s with a
    // limit of 1500 ms the third, 500 ms, is the smallest.
    const Case cases[] = {
        {1ms, 10min, 100ms},  // a small item: the walks follow each other closely
        {100ms, 10min, 10s},
        {6s, 10min, 30s},  // a walk of 6 s used to wait 10 minutes, as long as the stall limit
        {20s, 10min, 30s},
        {1s, 1500ms, 500ms},  // a lowered stall limit sees three walks within it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disk_walk_spacing(c.walk_took, c.stall_limit), c.spacing) << c.walk_took.count();
    }
}

TEST_F(TrackingTest, SecretsNeverReachTheDiagnostics)
{
    PromptRecorder recorder;
    // Neither line below is a prompt, yet both values have to be masked in them, so masking does
    // not depend on something having been asked.
    const auto prompts = recorder.prompts(true, "G7K2Q", "hunter2secret");
    // The word "FAILED" makes this line an error as well, so the password could reach last_error
    // besides the ring.
    consume(session, "stdout", "Logging in user 'name' with hunter2secret FAILED", prompts);
    consume(session, "stderr", "echo G7K2Q", prompts);
    for (const auto& entry : ring(session)) {
        EXPECT_EQ(entry.find("hunter2secret"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("G7K2Q"), std::string::npos) << entry;
    }
    EXPECT_EQ(session.diagnostics.last_error.find("hunter2secret"), std::string::npos);
}

}  // namespace
}  // namespace bkf
