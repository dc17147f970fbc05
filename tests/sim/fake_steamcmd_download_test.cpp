// The fake SteamCMD's download scenarios: console lines, log lines, folders and the run record.
#include <signal.h>

#include <regex>

#include "content_pattern.h"
#include "fake_steamcmd_fixture.h"

namespace bkf::sim::test {
namespace {

using nlohmann::json;

// Follows one plain download through each place it leaves a trace: console, content folder,
// downloads folder, app manifest and run record. The catalog gives item 3001 a size of 3000 in 3
// files, so each part holds 1000 bytes.
TEST_F(FakeSteamCmdTest, SuccessSpeaksSteamCmdsConsoleAndFillsTheContentFolder)
{
    const auto result = run(anonymous_download("3001"));
    EXPECT_EQ(result.status.code, 0);
    EXPECT_TRUE(contains_in_order(
        result.output,
        {"Redirecting stderr to '" + (runtime / "logs" / "stderr.txt").string() + "'\n",
         "Steam Console Client (c) Valve Corporation", "Loading Steam API...OK\n",
         "Connecting anonymously to Steam Public...OK\n", "Waiting for user info...OK\n",
         "Downloading item 3001 ...\n",
         "Success. Downloaded item 3001 to \"" + content("3001").string() + "\" (3000 bytes)\n",
         "Unloading Steam API...OK\n"}))
        << result.output;

    EXPECT_EQ(folder_bytes(content("3001")), 3000u);
    // Comparing the second part with its own pattern from offset 0 shows that the pattern starts
    // anew in each file and depends on the file's path.
    EXPECT_EQ(bkf::test::read_file(content("3001") / "data" / "part_001.bin"),
              pattern_bytes("3001/data/part_001.bin", 0, 1000));
    // Both the partial folder and its state file have to be gone after a success; the lock failure
    // test checks that they stay after a failure.
    EXPECT_FALSE(fs::exists(downloads("3001")));
    EXPECT_FALSE(fs::exists(workshop / "downloads" / "state_4000_3001.patch"));
    const auto acf = bkf::test::read_file(workshop / "appworkshop_4000.acf");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(acf.rfind("\"AppWorkshop\"", 0), 0u);
    EXPECT_NE(acf.find("\"3001\""), std::string::npos);

    // The local variable hides the fixture's method of the same name, so the call needs this->.
    const auto records = this->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["args"], json(anonymous_download("3001")));
    EXPECT_EQ(records[0]["login"], "anonymous");
    EXPECT_EQ(records[0]["downloads"],
              json::parse(R"([{"app": "4000", "item": "3001", "outcome": "success", "run": 1}])"));
    EXPECT_EQ(records[0]["exit_code"], 0);
}

TEST_F(FakeSteamCmdTest, LogLinesHaveSteamCmdsTimestampsAndEvents)
{
    run(anonymous_download("3001"));
    // regex_match has to cover the whole line, hence the trailing ".+"; a line with a stamp and no
    // text after it fails as well.
    static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] .+)");
    const auto content_log = log("content_log.txt");
    const auto workshop_log = log("workshop_log.txt");
    for (const auto& line : split_lines(content_log + workshop_log)) {
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;
    }
    // The fragments start at the bracket that closes the time stamp. That ties the text to the
    // start of the message without comparing the time, and the line end in a fragment ties down
    // its end.
    EXPECT_TRUE(contains_in_order(content_log,
                                  {
                                      "] AppID 4000 update started : download 0/3000, store 0/0, "
                                      "reuse 0/0, stage 0/3000\n",
                                      "] AppID 4000 update changed : Running Update,Downloading,\n",
                                      "] AppID 4000 update changed : Running Update,Committing,\n",
                                      "] AppID 4000 scheduler finished : removed from schedule "
                                      "(result No Error, state 0x0)\n",
                                  }))
        << content_log;
    EXPECT_TRUE(contains_in_order(workshop_log,
                                  {
                                      "] [AppID 4000] Download item 3001 requested by app\n",
                                      "] [AppID 4000] Starting Workshop download job (requested item "
                                      "3001 )\n",
                                      "] [AppID 4000] Download item 3001 result : OK\n",
                                      "] [AppID 4000] Finished Workshop download job : No Error\n",
                                  }))
        << workshop_log;
}

// Each case pairs the console's reason with the log's reason and the recorded outcome, because the
// three can differ. Item 3013 prints "Timeout" on the console, yet its log line says "Failure" and
// its outcome is "failure", as the catalog sets the console reason apart from the outcome. Item
// 9999 is not in the catalog at all. The cases share one runtime folder, so their log lines gather
// in the same files.
TEST_F(FakeSteamCmdTest, FailuresPrintTheirReasonAndDeliverNothing)
{
    struct Case {
        const char* item;
        const char* console;
        const char* workshop_log;
        const char* outcome;
    };
    const Case cases[] = {
        {"3003", "ERROR! Download item 3003 failed (Failure).\n", "Download item 3003 result : Failure\n",
         "failure"},
        {"3004", "ERROR! Download item 3004 failed (Failure).\n",
         "[AppID 4000] Update canceled: Failed to initialize depot 4000, manifest ",
         "missing_decryption_key"},
        {"3005", "ERROR! Download item 3005 failed (Access Denied).\n",
         "[AppID 4000] Failed to get item info: Access Denied\n", "access_denied"},
        {"3002", "ERROR! Download item 3002 failed (Locking Failed).\n",
         "Download item 3002 result : Locking Failed\n", "lock_failure"},
        {"3013", "ERROR! Download item 3013 failed (Timeout).\n", "Download item 3013 result : Failure\n",
         "failure"},
        // The older builds' form has no line end: the next text follows on the same line.
        {"3014", "ERROR! Timeout downloading item 3014 Unloading Steam API...OK\n",
         "Download item 3014 result : Failure\n", "failure"},
        {"9999", "ERROR! Download item 9999 failed (File Not Found).\n",
         "Download item 9999 result : File Not Found", "unknown_item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const auto result = run(anonymous_download(c.item));
        EXPECT_EQ(result.status.code, 1);
        EXPECT_NE(result.output.find(c.console), std::string::npos) << result.output;
        // The exit code alone would not rule out a success line printed beside the error.
        EXPECT_EQ(result.output.find("Success."), std::string::npos);
        EXPECT_NE(log("workshop_log.txt").find(c.workshop_log), std::string::npos);
        EXPECT_FALSE(fs::exists(content(c.item)));
        EXPECT_EQ(last_record()["downloads"][0]["outcome"], c.outcome);
    }
    // Item 3004 was the second case, so this also needs the log to keep its lines through the five
    // runs after it. The table's fragment for that item stops at the manifest number, and this
    // checks the text that ends the line.
    EXPECT_NE(log("workshop_log.txt").find("(Missing decryption key) (Missing decryption key)\n"),
              std::string::npos);
}

// Each run is a new process, so the count of earlier runs has to be kept on disk. Item 3002 fails
// in runs 1 and 2 and succeeds in run 3; item 3009 fails in run 1 and succeeds in run 2.
TEST_F(FakeSteamCmdTest, FailFirstRunsCountAcrossProcesses)
{
    for (const auto& [item, failing_runs] : {std::pair{"3002", 2}, std::pair{"3009", 1}}) {
        SCOPED_TRACE(item);
        for (int run_number = 1; run_number <= failing_runs + 1; ++run_number) {
            const auto result = run(anonymous_download(item));
            const bool should_fail = run_number <= failing_runs;
            // Compares two booleans: the success line must be missing exactly when the run should
            // fail, so a success that comes too early is caught too.
            EXPECT_EQ(result.output.find("Success. Downloaded item") == std::string::npos, should_fail)
                << "run " << run_number << ": " << result.output;
            EXPECT_EQ(last_record()["downloads"][0]["run"], run_number);
        }
        // The full size shows that the bytes left by the failed runs were neither lost nor counted
        // twice.
        EXPECT_EQ(folder_bytes(content(item)), 900u);
    }
}

TEST_F(FakeSteamCmdTest, LockFailureLeavesItsPartialDownloadBehind)
{
    // The catalog lets this item fail twice, so a single run in a fresh sandbox is certain to be a
    // failing one.
    run(anonymous_download("3002"));
    EXPECT_EQ(folder_bytes(downloads("3002")), 300u);
    EXPECT_TRUE(fs::exists(workshop / "downloads" / "state_4000_3002.patch"));
}

TEST_F(FakeSteamCmdTest, NextRunResumesThePartialDownloadLeftInPlace)
{
    run(anonymous_download("3002"));  // run 1 of 2 failing runs leaves 300 of 900 bytes
    const auto partial = downloads("3002") / "data" / "part_000.bin";
    ASSERT_EQ(fs::file_size(partial), 300u);
    // The replacement has the same length, 300 bytes, so the size still fits the point to resume
    // from. Only the content tells old bytes from new ones.
    bkf::test::write_file(partial, std::string(300, 'X'));  // marks the bytes an earlier run wrote

    run(anonymous_download("3002"));
    // The second run is the last failing one and the third delivers, so the marked bytes have to
    // survive a further failure as well.
    run(anonymous_download("3002"));
    const auto delivered = bkf::test::read_file(content("3002") / "data" / "part_000.bin");
    // 300 marked bytes plus 600 pattern bytes from offset 300 make the 900 of the item. A run that
    // began again from zero would have replaced the X bytes.
    EXPECT_EQ(delivered, std::string(300, 'X') + pattern_bytes("3002/data/part_000.bin", 300, 600));
}

TEST_F(FakeSteamCmdTest, FilesArriveInDownloadsAtTheirPaceThenMoveToContent)
{
    // At 800000 bytes per second the 400000 bytes take about half a second, which leaves time to
    // look at the folders midway. It uses start() because run() returns only after the end.
    auto child = start(anonymous_download("3011"));
    // While it runs, bytes grow in downloads/ before the content folder exists.
    ASSERT_TRUE(bkf::test::wait_for([&] { return folder_bytes(downloads("3011")) > 0; }));
    EXPECT_FALSE(fs::exists(content("3011")));
    EXPECT_TRUE(fs::exists(workshop / "downloads" / "state_4000_3011.patch"));
    // The checks below look at the final state, so the child has to be gone first.
    ASSERT_TRUE(child->wait_exit());
    EXPECT_EQ(folder_bytes(content("3011")), 400000u);
    EXPECT_FALSE(fs::exists(downloads("3011")));
}

TEST_F(FakeSteamCmdTest, ExplicitFilesKeepTheirPaths)
{
    run(anonymous_download("3010"));
    // The catalog lists these two files by path, 100 and 20 bytes, in place of a file count. The
    // folder in "maps/arena.bsp" has to be created on the way.
    EXPECT_EQ(fs::file_size(content("3010") / "maps" / "arena.bsp"), 100u);
    EXPECT_EQ(fs::file_size(content("3010") / "readme.txt"), 20u);
}

TEST_F(FakeSteamCmdTest, DirectoryLinkAtTheContentFolderIsWrittenThroughAndKept)
{
    // The target's name holds an apostrophe and spaces, so the path has to pass through the fake
    // unbroken.
    const auto item_folder = dir / "library" / "Garry's Mod" / "3001 - Arena";
    fs::create_directories(item_folder);
    // Only the parent is made, because the link itself has to take the content folder's name.
    fs::create_directories(content("3001").parent_path());
    fs::create_directory_symlink(item_folder, content("3001"));

    const auto result = run(anonymous_download("3001"));
    EXPECT_EQ(result.status.code, 0);
    // is_symlink does not follow the link, so a run that replaced it with a real folder fails
    // here. The byte count on the target then shows that the files went through it.
    EXPECT_TRUE(fs::is_symlink(content("3001")));
    EXPECT_EQ(fs::read_symlink(content("3001")), item_folder);
    EXPECT_EQ(folder_bytes(item_folder), 3000u);
}

TEST_F(FakeSteamCmdTest, EmptySuccessPrintsTheSuccessLineWithAnEmptyFolder)
{
    // The 500 bytes in the success line come from the catalog's size, not from what was written.
    // The folder exists and is empty, so neither the line nor the folder's presence proves a
    // delivery.
    const auto result = run(anonymous_download("3008"));
    EXPECT_NE(result.output.find("Success. Downloaded item 3008 to \"" + content("3008").string() +
                                 "\" (500 bytes)"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(content("3008")));
    EXPECT_TRUE(fs::is_empty(content("3008")));
    EXPECT_NE(log("workshop_log.txt").find("Download item 3008 result : OK"), std::string::npos);
}

TEST_F(FakeSteamCmdTest, HangWaitsAfterPartialBytesUntilKilled)
{
    auto child = start(anonymous_download("3006"));
    ASSERT_TRUE(child->wait_for_output("Downloading item 3006 ...\n"));
    // The console line appears before the partial bytes are sure to be there, so the test waits
    // for the record line before it counts them.
    ASSERT_TRUE(bkf::test::wait_for([&] { return records().size() == 1; }));
    EXPECT_EQ(records()[0]["hang"], true);
    EXPECT_EQ(folder_bytes(downloads("3006")), 300u);
    // A limit of 200 ms that passes without a status shows the process still running. The call
    // reaps nothing in that case, so the later wait_exit() can still collect the status.
    EXPECT_FALSE(child->wait_exit(std::chrono::milliseconds(200)));

    child->send_signal(SIGTERM);
    const auto status = child->wait_exit();
    ASSERT_TRUE(status);
    // The signal itself must end the process; a handler that turned it into an ordinary exit would
    // leave signal at 0.
    EXPECT_EQ(status->signal, SIGTERM);
}

// A run stopped from outside has to record what it had reached: a download that began has the
// outcome "started", while one stopped at a login prompt has an empty list but still names its
// account.
TEST_F(FakeSteamCmdTest, TerminatedRunStillLeavesItsRecordLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string wait_for;
        const char* login;
        json downloads;
    };
    const Case cases[] = {
        {anonymous_download("3011"), "Downloading item 3011 ...\n", "anonymous",
         json::parse(R"([{"app": "4000", "item": "3011", "outcome": "started", "run": 1}])")},
        // Stopped at the prompt, before any download.
        {{"+login", "mo", "pw", "+workshop_download_item", "4000", "3001", "+quit"},
         "Two-factor code:",
         "mo",
         json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait_for);
        // The cases share one record file, and the check for exactly one line holds only if each
        // starts without it.
        fs::remove(record_file);
        // start() leaves standard input open, which the second case needs: with its input closed
        // the code prompt would fail instead of waiting.
        auto child = start(c.args);
        ASSERT_TRUE(child->wait_for_output(c.wait_for));
        child->send_signal(SIGTERM);
        // The record is read only after the process is reaped, so its line is complete by then.
        const auto status = child->wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->signal, SIGTERM);
        const auto lines = records();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["signal"], "terminated");
        EXPECT_EQ(lines[0]["login"], c.login);
        EXPECT_EQ(lines[0]["downloads"], c.downloads);
    }
}

TEST_F(FakeSteamCmdTest, CrashDiesByASignalMidDownload)
{
    const auto result = run(anonymous_download("3007"));
    // The test sends no signal here; the fake's own run ends this way. SIGKILL cannot be handled,
    // so the record line checked below cannot come from a signal handler.
    EXPECT_EQ(result.status.signal, SIGKILL);
    EXPECT_EQ(folder_bytes(downloads("3007")), 300u);
    EXPECT_FALSE(fs::exists(content("3007")));
    const auto record = records().at(0);
    EXPECT_EQ(record["signal"], "kill");
    // A null exit code keeps a death by signal apart from an exit with some status.
    EXPECT_TRUE(record["exit_code"].is_null());
}

TEST_F(FakeSteamCmdTest, NoiseLinesAndAGluedResultLine)
{
    const auto result = run(anonymous_download("3012"));
    // The doubled backslashes are C++ escapes; the output holds single ones.
    EXPECT_NE(result.output.find("src\\public\\tier1\\interface.h (264) : m_pModule\n"), std::string::npos);
    EXPECT_NE(result.output.find("Warning: failed to set thread priority\n"), std::string::npos);
    // The item's 10 bytes end the success line, and the next text follows with no line end between
    // them. Code that reads the console line by line has to cope with a result glued to other
    // text.
    EXPECT_NE(
        result.output.find("(10 bytes) contentmanifest.cpp (650) : Assertion Failed: !m_bIsFinalized\n"),
        std::string::npos)
        << result.output;
}

TEST_F(FakeSteamCmdTest, CorruptAppManifestFailsUntilItIsRemoved)
{
    // The hex escape stops at the "g", which is no hex digit, so the file starts with byte 1 and
    // then the word.
    bkf::test::write_file(workshop / "appworkshop_4000.acf", "\x01garbage");
    auto result = run(anonymous_download("3001"));
    EXPECT_NE(result.output.find("ERROR! Download item 3001 failed (Failure)."), std::string::npos);

    // Nothing else changes between the two runs, so the manifest alone decides the result, and the
    // failed run has not repaired it.
    fs::remove(workshop / "appworkshop_4000.acf");
    result = run(anonymous_download("3001"));
    EXPECT_NE(result.output.find("Success. Downloaded item 3001"), std::string::npos);
}

TEST_F(FakeSteamCmdTest, DownloadBeforeLoginIsRefused)
{
    // Item 3001 succeeds for an anonymous login, so the missing login is the only cause of the
    // refusal.
    const auto result = run({"+workshop_download_item", "4000", "3001", "+quit"});
    EXPECT_NE(result.output.find("ERROR! Not logged on.\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(content("3001")));
}

TEST_F(FakeSteamCmdTest, WithoutQuitItReadsCommandsAtTheSteamPrompt)
{
    // Without "+quit" the command line runs out and the prompt takes over. start() keeps the input
    // open for the commands that follow.
    auto child = start({"+login", "anonymous"});
    ASSERT_TRUE(child->wait_for_output("Steam>"));
    child->write_input("workshop_download_item 4000 3001\n");
    // Waiting for the result before sending "quit" shows that the typed command itself did the
    // download.
    ASSERT_TRUE(child->wait_for_output("Success. Downloaded item 3001"));
    child->write_input("quit\n");
    const auto status = child->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST_F(FakeSteamCmdTest, CountersAndLogsStayBesideTheRunningCopy)
{
    // A second copy elsewhere keeps its own state: the fake works relative to where it runs.
    const auto other = dir / "other";
    fs::create_directories(other);
    fs::copy_file(steamcmd, other / "steamcmd.sh");
    // Uses up the one failing run of item 3009 in the first copy. If the copies shared their
    // count, the second would now succeed, and the check for a failure would catch that.
    run(anonymous_download("3009"));
    // Built directly because start() runs the fixture's own copy.
    ChildProcess child(other / "steamcmd.sh", anonymous_download("3009"));
    ASSERT_TRUE(child.wait_exit());
    EXPECT_NE(child.output().find("failed (Failure)"), std::string::npos);  // its own first run
    EXPECT_TRUE(fs::exists(other / "logs" / "workshop_log.txt"));
    EXPECT_FALSE(fs::exists(other / "steamapps" / "workshop" / "content" / "4000" / "3009"));
}

// A large item: each run adds timeout_after bytes and stops with Steam's timeout line, the next
// run carries on from what is in the downloads folder, and the run that completes delivers.
TEST_F(FakeSteamCmdTest, ALargeItemTimesOutAndResumesRunByRun)
{
    struct Case {
        std::string item;
        std::string timeout_line;
    };
    // The same timeout in three console forms: a full error line, the older wording with a line
    // end, and the older wording with the next output glued on. The log folder's path is part of
    // the last one, so it is built from the sandbox.
    const Case cases[] = {
        {"3015", "ERROR! Download item 3015 failed (Timeout).\n"},
        {"3016", "ERROR! Timeout downloading item 3016\n"},
        {"3017", "ERROR! Timeout downloading item 3017Redirecting stderr to '" +
                     (runtime / "logs" / "stderr.txt").string() + "'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Each run adds 1000 bytes to what it finds: 0 becomes 1000, then 1000 becomes 2000. The
        // third run needs only 500 more to reach 2500, stays below the limit and delivers.
        for (const std::uint64_t present : {0u, 1000u}) {
            const auto result = run(anonymous_download(c.item));
            EXPECT_EQ(result.status.code, 1);
            EXPECT_NE(result.output.find(c.timeout_line), std::string::npos) << result.output;
            EXPECT_EQ(folder_bytes(downloads(c.item)), present + 1000);
            EXPECT_FALSE(fs::exists(content(c.item)));
            const auto download = last_record()["downloads"][0];
            EXPECT_EQ(download["outcome"], "timeout");
            EXPECT_EQ(download["resumed_bytes"], present);
        }
        const auto last = run(anonymous_download(c.item));
        EXPECT_EQ(last.status.code, 0) << last.output;
        // The third run starts from the 2000 bytes that the two timeouts left.
        EXPECT_EQ(last_record()["downloads"][0]["resumed_bytes"], 2000);
        EXPECT_FALSE(fs::exists(downloads(c.item)));
        // The bytes of every run fit together: the files are the pattern from end to end.
        EXPECT_EQ(bkf::test::read_file(content(c.item) / "data" / "part_000.bin"),
                  pattern_bytes(c.item + "/data/part_000.bin", 0, 1250));
        EXPECT_EQ(bkf::test::read_file(content(c.item) / "data" / "part_001.bin"),
                  pattern_bytes(c.item + "/data/part_001.bin", 0, 1250));
    }
}

TEST_F(FakeSteamCmdTest, ATimeoutAfterNothingWritesNothing)
{
    // With a limit of 0 bytes no run makes progress. The second round shows that repeating it
    // changes nothing, unlike the large items above.
    for (int i = 0; i < 2; ++i) {
        const auto result = run(anonymous_download("3018"));
        EXPECT_NE(result.output.find("ERROR! Download item 3018 failed (Timeout).\n"), std::string::npos);
        EXPECT_EQ(folder_bytes(downloads("3018")), 0u);
        EXPECT_FALSE(fs::exists(content("3018")));
    }
}

}  // namespace
}  // namespace bkf::sim::test
