/*
 * Checks how a workshop link yields its file id and how a DownloadSession is filled, read, awaited
 * and ended. The tests write the session's fields directly, holding session.lock where another
 * thread takes part, and read them back through snapshot(), which returns a separate JSON copy.
 * mark_completed ends a download: it records success unless cancel_requested was set first, and
 * announces either outcome. A waiter hands wait_for_change the last count it saw and gets the
 * current one back, so a change made between two waits is not lost.
 */
#include "engine/download_session.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "test_fixtures.h"

namespace bkf {
namespace {

struct FileIdCase {
    const char* url;
    std::optional<std::string> expected;
};

TEST(ExtractPublishedFileId, TakesDigitsAfterTheFirstIdParameter)
{
    // The text is searched, not parsed as a URL, so neither scheme nor host matters. The parameter
    // must follow "?" or "&" and be spelled "id" in lower case, which rules out "xid" and "ID".
    // Digits are taken up to the first other character ("12abc" gives "12"), and a parameter
    // without digits is passed over ("?id=abc&id=9" gives "9"). The result stays text, so "0042"
    // keeps its zeros, and 21 digits are refused, not cut to 20.
    const FileIdCase cases[] = {
        {"https://steamcommunity.com/sharedfiles/filedetails/?id=42&searchtext=x", "42"},
        {"https://steamcommunity.com/sharedfiles/filedetails/?foo=1&id=7", "7"},
        {"https://steamcommunity.com/sharedfiles/filedetails/?ID=5", std::nullopt},
        {"https://steamcommunity.com/sharedfiles/filedetails/?xid=5", std::nullopt},
        {"https://steamcommunity.com/sharedfiles/filedetails/123", std::nullopt},
        {"https://steamcommunity.com/sharedfiles/filedetails/?id=12abc", "12"},
        {"https://steamcommunity.com/sharedfiles/filedetails/?id=1&id=2", "1"},
        {"?id=abc&id=9", "9"},
        {"not a url at all ?id=2306920249", "2306920249"},
        {"ftp://example.invalid/x&id=3", "3"},
        {"?id=", std::nullopt},
        {"id=5", std::nullopt},
        {"", std::nullopt},
        {"?id=0042", "0042"},
        // A Steam id has at most 20 digits: more name no item.
        {"?id=12345678901234567890", "12345678901234567890"},
        {"?id=123456789012345678901", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_published_file_id(c.url), c.expected) << c.url;
    }
}

TEST(DownloadSession, FreshSnapshotHasTheDocumentedShape)
{
    // The workshop link checked below uses the default base, which a value set on the computer
    // running the tests would change.
    test::ScopedEnv community("BKF_COMMUNITY_URL", std::nullopt);
    DownloadSession session("job-1", "https://x/?id=77", "77");
    const auto snap = session.snapshot();

    std::vector<std::string> keys;
    for (const auto& [key, value] : snap.items()) {
        keys.push_back(key);
    }
    // Compares the names and their order, so an added, dropped or moved key fails here.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"jobId", "state", "phase", "phaseMessage", "progressMode",
                                        "progressPercent", "downloadPath", "item", "access", "diagnostics"}));
    EXPECT_EQ(snap["jobId"], "job-1");
    EXPECT_EQ(snap["state"], "queued");
    EXPECT_EQ(snap["phase"], "metadata");
    EXPECT_EQ(snap["progressMode"], "indeterminate");
    // The key is there from the start, but its value stays null until the download has completed.
    EXPECT_TRUE(snap["downloadPath"].is_null());

    std::vector<std::string> item_keys;
    for (const auto& [key, value] : snap["item"].items()) {
        item_keys.push_back(key);
    }
    EXPECT_EQ(item_keys, (std::vector<std::string>{"fileId", "appId", "appName", "title", "fileName",
                                                   "fileSizeBytes", "fileSizeText", "fileUrl", "previewUrl",
                                                   "workshopUrl", "description"}));
    EXPECT_EQ(snap["item"]["fileId"], "77");
    EXPECT_EQ(snap["item"]["fileSizeText"], "0 KB");
    EXPECT_EQ(snap["item"]["workshopUrl"], "https://steamcommunity.com/sharedfiles/filedetails/?id=77");
    // Comparing the dumped text covers names, order and values at once.
    EXPECT_EQ(snap["access"].dump(), R"({"status":"checking","message":""})");
    EXPECT_EQ(snap["diagnostics"].dump(),
              R"({"lastWorkshopResult":"","lastSchedulerResult":"","lastError":"",)"
              R"("steamcmd":{"origin":"","folder":""}})");
}

TEST(DownloadSession, WorkshopUrlFollowsTheCommunityBaseSetting)
{
    // The base ends in a slash on purpose: joining it to the path must not produce two in a row.
    test::ScopedEnv community("BKF_COMMUNITY_URL", "http://127.0.0.1:8123/");
    DownloadSession session("job", "?id=5", "5");
    EXPECT_EQ(session.snapshot()["item"]["workshopUrl"],
              "http://127.0.0.1:8123/sharedfiles/filedetails/?id=5");
}

TEST(DownloadSession, SnapshotRoundsThePercentageToOneDecimal)
{
    // 99.44 and 99.46 lie on either side of the rounding limit, so cutting off digits would fail
    // on the second: it would show 99.4 instead of 99.5.
    const std::pair<double, double> cases[] = {
        {99.44, 99.4}, {99.46, 99.5}, {0.0, 0.0}, {100.0, 100.0}, {33.333333, 33.3}};
    DownloadSession session("job", "?id=5", "5");
    for (const auto& [raw, shown] : cases) {
        session.progress_percent = raw;
        EXPECT_DOUBLE_EQ(session.snapshot()["progressPercent"].get<double>(), shown) << raw;
    }
}

TEST(DownloadSession, SnapshotIsACopyAndHidesInternalFields)
{
    DownloadSession session("job", "?id=5", "5");
    // Taken before the changes and read after them. A snapshot that referred to the live session
    // would show "Map" and the completed state.
    auto before = session.snapshot();
    {
        // The guard ends with this block, so the next snapshot is taken with the lock free.
        std::lock_guard guard(session.lock);
        session.state = STATE_COMPLETED;
        session.download_path = "/out/game/5 - Map";
        session.item.title = "Map";
        session.diagnostics.process_output.push_back("[stdout] secret line");
        session.exit_code = 3;
    }
    EXPECT_EQ(before["state"], "queued");
    EXPECT_TRUE(before["downloadPath"].is_null());
    EXPECT_EQ(before["item"]["title"], "");

    const auto after = session.snapshot();
    EXPECT_EQ(after["downloadPath"], "/out/game/5 - Map");
    EXPECT_FALSE(after["diagnostics"].contains("processOutput"));
    // Searches the whole text, because the check for the key alone would miss the line if it came
    // out under another name.
    EXPECT_EQ(after.dump().find("secret line"), std::string::npos);
    EXPECT_FALSE(after.contains("exitCode"));
}

TEST(DownloadSession, IsActiveOnlyWhileQueuedOrRunning)
{
    DownloadSession session("job", "?id=5", "5");
    const std::pair<std::string_view, bool> cases[] = {
        {STATE_QUEUED, true}, {STATE_RUNNING, true}, {STATE_COMPLETED, false}, {STATE_FAILED, false}};
    for (const auto& [state, active] : cases) {
        session.state = state;
        EXPECT_EQ(session.is_active(), active) << state;
    }
}

TEST(DownloadSession, MarkCompletedEndsTheDownloadWithItsFolder)
{
    DownloadSession session("job", "?id=7", "7");
    session.state = STATE_RUNNING;
    // The arguments are the folder, the message for the access field and the phase message.
    // Progress was never set here, so the 100 below comes from mark_completed itself.
    EXPECT_TRUE(session.mark_completed("/out/Game/7 - Map", "Delivered.", "Done."));
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot["state"], STATE_COMPLETED);
    EXPECT_EQ(snapshot["phase"], PHASE_COMPLETED);
    EXPECT_EQ(snapshot["progressPercent"], 100.0);
    EXPECT_EQ(snapshot["downloadPath"], "/out/Game/7 - Map");
    EXPECT_EQ(snapshot["access"]["status"], ACCESS_SUPPORTED);
    EXPECT_EQ(snapshot["phaseMessage"], "Done.");
}

TEST(DownloadSession, ACancellationThatArrivedFirstIsNeverReportedAsCompleted)
{
    // The cancel lands after SteamCMD's last run but before the worker ends the download.
    DownloadSession session("job", "?id=7", "7");
    // Sets by hand what a cancel leaves: the request, the failed phase and its messages, while the
    // state is still running. mark_completed then has to settle the state.
    session.state = STATE_RUNNING;
    session.cancel_requested = true;
    session.phase = PHASE_FAILED;
    session.phase_message = "Cancelled.";
    session.access.status = ACCESS_UNKNOWN;
    session.access.message = "The current download was cancelled.";

    // False tells the caller that the download did not complete. The state becomes failed, the
    // folder passed in is dropped, and the cancel's own messages are not overwritten by
    // "Delivered." and "Done.".
    EXPECT_FALSE(session.mark_completed("/out/Game/7 - Map", "Delivered.", "Done."));
    const auto snapshot = session.snapshot();
    EXPECT_EQ(snapshot["state"], STATE_FAILED);
    EXPECT_EQ(snapshot["phase"], PHASE_FAILED);
    EXPECT_TRUE(snapshot["downloadPath"].is_null());
    EXPECT_EQ(snapshot["access"]["status"], ACCESS_UNKNOWN);
    EXPECT_EQ(snapshot["phaseMessage"], "Cancelled.");
}

TEST(NewSessionId, IsAVersion4UuidAndDiffersEachTime)
{
    // The fixed 4 is the UUID version, and the 8, 9, a or b at the start of the fourth group marks
    // the variant.
    static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = new_session_id();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200U);
}

TEST(DownloadSession, SnapshotsCanBeTakenWhileAnotherThreadWrites)
{
    DownloadSession session("job", "?id=5", "5");
    // Atomic because both threads use it without holding the lock.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            std::lock_guard guard(session.lock);
            // Replaces the string again and again, so a snapshot that read it without the lock
            // could meet it half changed.
            session.phase_message = "step " + std::to_string(i);
            session.progress_percent = i % 100;
        }
    });
    for (int i = 0; i < 500; ++i) {
        const auto snap = session.snapshot();
        ASSERT_TRUE(snap["phaseMessage"].is_string());
    }
    stop = true;
    // The writer uses session and stop by reference, so it must end before they go out of scope.
    writer.join();
}

TEST(DownloadSession, AWaitForChangeWakesOnTheNextAnnouncedChangeAndOtherwiseRunsOut)
{
    using std::chrono::milliseconds;
    DownloadSession session("job", "?id=5", "5");
    EXPECT_EQ(session.change_count(), 0U);
    // Nothing announced: the wait runs out and reports the count it was given.
    EXPECT_EQ(session.wait_for_change(0, milliseconds(20)), 0U);

    // A change announced before the wait is seen at once; one announced by another thread while
    // the caller waits wakes it long before its limit.
    session.notify_changed();
    // The caller still passes 0 while the count is already 1, so the wait returns at once instead
    // of sleeping through a change it missed.
    EXPECT_EQ(session.wait_for_change(0, std::chrono::seconds(30)), 1U);
    std::thread writer([&] {
        std::lock_guard guard(session.lock);
        session.progress_percent = 12.0;
        // Called with the lock held here and without it above, so notify_changed has to work both
        // ways.
        session.notify_changed();
    });
    const auto started = std::chrono::steady_clock::now();
    // The writer may announce before or after this wait begins. Comparing counts gives 2 in either
    // order.
    EXPECT_EQ(session.wait_for_change(1, std::chrono::seconds(30)), 2U);
    // A wait that ran its full 30 seconds could also return 2, so the elapsed time is what proves
    // the early wake-up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    writer.join();

    // The end of a download is announced too, completed or cancelled.
    std::thread completer([&] { session.mark_completed("/out/item", "ok", "done"); });
    EXPECT_EQ(session.wait_for_change(2, std::chrono::seconds(30)), 3U);
    completer.join();
    EXPECT_EQ(session.snapshot()["state"], "completed");

    DownloadSession cancelled("job2", "?id=6", "6");
    cancelled.cancel_requested = true;
    std::thread ender([&] { cancelled.mark_completed("/out/item", "ok", "done"); });
    // A new session counts from 0 again. The refused completion must be announced as well, or a
    // waiter would learn of the cancelled end only when its time ran out.
    EXPECT_EQ(cancelled.wait_for_change(0, std::chrono::seconds(30)), 1U);
    ender.join();
    EXPECT_EQ(cancelled.snapshot()["state"], "failed");
}

}  // namespace
}  // namespace bkf
