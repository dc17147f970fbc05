/*
 * Runs the plain HTTP fallback download against a loopback server and checks what it leaves on
 * disk and in the session. The fixture sets up the routes, the folders, two recording hooks and a
 * running session. A test points the session at a route, calls try_direct_download_fallback, then
 * looks at the item folder, the game folder above it, the session and what the hooks noted.
 * Success returns true, a failed transfer returns false with its reason in the diagnostics, and
 * cancellation throws. The slow route shares a mutex, a condition variable and a flag with the
 * tests, so one can act in the middle of a transfer.
 */
#include "engine/direct_download.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "../net/loopback_server.h"
#include "engine/failure_signals.h"
#include "library/folder_markers.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name is the last path part of the first source that gives one: file name, address, title,
// then the item id. A title or an id standing in for a missing name gets ".bin", while a name of
// ".." falls back to the bare id.
TEST(DirectDownloadFilename, PrefersTheFileNameThenTheAddressThenTheTitle)
{
    struct Case {
        std::string file_name;
        std::string file_url;
        std::string title;
        std::string expected;
    };
    // Addresses lose their query and fragment and are percent-decoded before the last part is
    // taken, so "..%2Fetc%2Fpasswd" yields "passwd" and "%2e%2e" counts as "..". The limit is 80
    // characters with the extension counted in: 78 letters plus ".zip" make 82, which leaves ".z".
    const Case cases[] = {
        {"maps/arena.zip", "http://h/files/other.zip", "T", "arena.zip"},
        {"C:\\maps\\arena.zip", "", "", "arena.zip"},
        {"  ", "http://h/files/My%20Map%21.zip?x=1#top", "T", "My Map!.zip"},
        {"", "http://h/files/dir/", "T", "dir"},
        {"", "", "Arena Pack", "Arena Pack.bin"},
        {"", "http://h/", "Arena: Pack", "Arena Pack.bin"},
        {"", "", "", "42.bin"},
        {"..", "", "", "42"},
        {"a/b/..", "", "", "42"},
        {"", "http://h/files/%2e%2e", "", "42"},
        {"", "http://h/files/..%2Fetc%2Fpasswd", "", "passwd"},
        {std::string(100, 'n') + ".zip", "", "", std::string(80, 'n')},
        {std::string(78, 'n') + ".zip", "", "", std::string(78, 'n') + ".z"},
    };
    // The session's id, 42, is what the last-resort names in the table come from.
    for (const auto& c : cases) {
        DownloadSession session("job", "?id=42", "42");
        session.item.file_name = c.file_name;
        session.item.file_url = c.file_url;
        session.item.title = c.title;
        EXPECT_EQ(direct_download_filename(session), c.expected) << c.file_name << " | " << c.file_url;
    }
}

class DirectDownloadTest : public ::testing::Test {
protected:
    // The session starts as running because the fallback does not end it on failure; tests of
    // failed attempts check that this state is still there.
    DirectDownloadTest()
    {
        auto& s = loop.server();
        s.Get("/files/arena.zip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300000, 'A'), "application/zip");
        });
        s.Get("/files/forbidden.zip",
              [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
        // A chunked answer carries no Content-Length, so the client cannot learn the size from the
        // headers.
        s.Get("/files/unsized.bin", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                sink.write(std::string(1000, 'u').data(), 1000);
                sink.done();
                return true;
            });
        });
        // Declares 400000 bytes and hands out 65536 per call. The first call goes straight
        // through, so progress becomes visible; later ones wait for the flag. The flag stays set,
        // so one release lets the rest pass, and the 20 second limit ends the wait if no release
        // comes.
        s.Get("/files/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(400000, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                             std::unique_lock guard(mutex);
                                             released.wait_for(guard, 20s, [this] { return release; });
                                         }
                                         sink.write(std::string(65536, 's').data(), 65536);
                                         return true;
                                     });
        });
        loop.start();

        paths.game_root = dir / "out";
        paths.output_folder = dir / "out" / "Game" / "42 - Arena";
        paths.runtime_content_root = dir / "runtime" / "content" / "440" / "42";
        // The hooks only take notes, apart from removing the game folder, so a test can tell
        // whether and with which folder they were called.
        hooks.record_download = [this] { ++recorded; };
        hooks.cleanup_output_parent = [this](const fs::path& item_folder) {
            cleaned.push_back(item_folder);
            std::error_code ignored;
            fs::remove(item_folder.parent_path(), ignored);  // the game folder, when empty
        };
        session.item.app_id = "440";
        session.item.title = "Arena";
        session.item.file_size_bytes = 1000;
        session.state = STATE_RUNNING;
    }

    // Lets a slow handler that is still waiting go on at once instead of sitting out its time
    // limit.
    ~DirectDownloadTest() override
    {
        {
            // Set under the mutex so the change cannot fall between a waiter's check of the flag
            // and its going to sleep, which would lose the wake-up.
            std::lock_guard guard(mutex);
            release = true;
        }
        released.notify_all();
    }

    // An empty path gives an empty address, not the server's root. Unless the test sets a file
    // name, the saved name comes from the path, as in "unsized.bin".
    bool try_download(const std::string& path)
    {
        session.item.file_url = path.empty() ? "" : loop.url(path);
        return try_direct_download_fallback(session, http, paths, t, hooks);
    }

    // Looks beside the item folder, not in it, for names that begin with ".bkf-", so the item's
    // own marker is not counted. A missing game folder gives an empty list through the error code.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(paths.output_folder.parent_path(), ec)) {
            if (entry.path().filename().string().rfind(".bkf-", 0) == 0) {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    }

    // Sorted because directory order is unspecified. Throws when the item folder does not exist.
    std::vector<std::string> item_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(paths.output_folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::LoopbackServer loop;
    HttpClient http;
    test::TempDir dir;
    DirectDownloadPaths paths;
    DirectDownloadHooks hooks;
    int recorded = 0;
    std::vector<fs::path> cleaned;
    DownloadSession session{"job", "?id=42", "42"};
    // Returns the key in angle brackets, so an expected text shows which key was looked up.
    TextLookup t = [](std::string_view key) { return "<" + std::string(key) + ">"; };
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
};

TEST_F(DirectDownloadTest, CompleteFileReplacesTheEarlierContentAndCompletesTheSession)
{
    // The order of these writes matters: old.txt is there when the marker is written and has to
    // go, while settings.cfg comes after it and has to stay.
    test::write_file(paths.output_folder / "old.txt", "earlier download");
    _write_item_metadata(paths.output_folder, "4000", "Game", "9", "Arena");  // what that download brought
    // A file the user added to the item's folder stays, as it does when SteamCMD delivers.
    test::write_file(paths.output_folder / "settings.cfg", "the user's own");
    // The folder part must not reach the disk: the file lands as arena.zip directly in the item
    // folder.
    session.item.file_name = "maps/arena.zip";
    ASSERT_TRUE(try_download("/files/arena.zip"));

    // (The marker is the next step's to write: here it still records only the new delivery.)
    EXPECT_EQ(item_files(), (std::vector<std::string>{".bkf-item.json", "arena.zip", "settings.cfg"}));
    EXPECT_EQ(test::read_file(paths.output_folder / "settings.cfg"), "the user's own");
    EXPECT_EQ(test::read_file(paths.output_folder / "arena.zip"), std::string(300000, 'A'));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(recorded, 1);
    const auto snap = session.snapshot();
    EXPECT_EQ(snap["state"], "completed");
    EXPECT_EQ(snap["phase"], "completed");
    EXPECT_EQ(snap["phaseMessage"], "<completedStatus>");
    EXPECT_EQ(snap["progressMode"], "determinate");
    EXPECT_EQ(snap["progressPercent"], 100.0);
    EXPECT_EQ(snap["downloadPath"], paths.output_folder.string());
    EXPECT_EQ(snap["access"]["status"], "supported");
    EXPECT_EQ(snap["access"]["message"], "<supportedAccess>");
    EXPECT_EQ(session.progress_bytes, 300000);
    EXPECT_EQ(session.expected_bytes, 300000);  // the declared length beats the smaller item size
}

// Only 1000 bytes arrive against the 4000 expected, and the download still succeeds: the item size
// is a measure for progress, not a check. No marker is listed because none was there before and
// this step creates none.
TEST_F(DirectDownloadTest, WithoutALengthTheItemSizeIsTheMeasure)
{
    session.item.file_size_bytes = 4000;
    ASSERT_TRUE(try_download("/files/unsized.bin"));
    EXPECT_EQ(session.expected_bytes, 4000);
    EXPECT_EQ(item_files(), (std::vector<std::string>{"unsized.bin"}));
}

TEST_F(DirectDownloadTest, NoFileAddressMeansNoAttempt)
{
    // A phase set beforehand shows that the call returns before touching the session.
    session.phase = PHASE_STARTING;
    EXPECT_FALSE(try_download(""));
    EXPECT_EQ(session.phase, "starting");
    EXPECT_FALSE(fs::exists(paths.output_folder));
    EXPECT_EQ(recorded, 0);
}

// A 403 is an ordinary false, not an exception. Its text goes to last_error and, with a prefix, to
// the end of the process output. The cleanup hook stays unused because the item folder still holds
// a file.
TEST_F(DirectDownloadTest, RefusalKeepsEarlierContentAndLeavesARestrictionSignal)
{
    test::write_file(paths.output_folder / "old.txt", "earlier download");
    EXPECT_FALSE(try_download("/files/forbidden.zip"));

    EXPECT_EQ(item_files(), (std::vector<std::string>{"old.txt"}));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(cleaned.empty());
    const std::string expected = "403 Client Error: Forbidden for url: " + loop.url("/files/forbidden.zip");
    EXPECT_EQ(session.diagnostics.last_error, expected);
    // Must be an ASSERT, since back() on an empty container is undefined.
    ASSERT_FALSE(session.diagnostics.process_output.empty());
    EXPECT_EQ(session.diagnostics.process_output.back(), "[direct_url] " + expected);
    EXPECT_TRUE(has_restriction_signal(session));
    EXPECT_EQ(session.snapshot()["state"], "running");
    EXPECT_EQ(recorded, 0);
}

// With nothing to keep, the item folder goes first; the hook then finds the game folder empty and
// removes that too.
TEST_F(DirectDownloadTest, FailureIntoAnEmptyItemFolderLeavesNoFolders)
{
    fs::create_directories(paths.output_folder);
    EXPECT_FALSE(try_download("/files/forbidden.zip"));
    EXPECT_FALSE(fs::exists(paths.output_folder));
    EXPECT_FALSE(fs::exists(paths.output_folder.parent_path()));
    EXPECT_EQ(cleaned, (std::vector<fs::path>{paths.output_folder}));
}

TEST_F(DirectDownloadTest, AddressesOtherThanHttpAreRefused)
{
    // The file really exists, so the failure comes from the kind of address and not from a missing
    // file.
    test::write_file(dir / "secret.txt", "local file");
    session.item.file_url = "file://" + (dir / "secret.txt").string();
    EXPECT_FALSE(try_direct_download_fallback(session, http, paths, t, hooks));
    EXPECT_FALSE(session.diagnostics.last_error.empty());
    EXPECT_FALSE(fs::exists(paths.output_folder));
}

TEST_F(DirectDownloadTest, CancellationStopsWithinAChunkAndKeepsEarlierContent)
{
    test::write_file(paths.output_folder / "old.txt", "earlier download");
    session.item.file_url = loop.url("/files/slow.bin");
    // Runs on its own thread because the call blocks until the transfer ends, and the test has to
    // cancel in between.
    auto attempt = std::async(
        std::launch::async, [this] { return try_direct_download_fallback(session, http, paths, t, hooks); });
    // Progress above zero means the first block has arrived and the server is holding back the
    // next one.
    ASSERT_TRUE(test::wait_for([this] {
        std::lock_guard guard(session.lock);
        return session.progress_bytes > 0;
    }));
    // Cancel before releasing: the other way round, the rest of the file could arrive before the
    // request is seen.
    session.cancel_requested = true;
    {
        std::lock_guard guard(mutex);
        release = true;
    }
    released.notify_all();
    // get() rethrows here what the download threw on its own thread.
    EXPECT_THROW(attempt.get(), DownloadCancelled);
    EXPECT_EQ(item_files(), (std::vector<std::string>{"old.txt"}));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(session.snapshot()["state"], "running");  // the worker's error path ends it
    // One block of 65536 out of 400000 is about 16 percent, so a transfer stopped early stays far
    // below this bound.
    EXPECT_LT(session.snapshot()["progressPercent"].get<double>(), 99.5);
}

}  // namespace
}  // namespace bkf
