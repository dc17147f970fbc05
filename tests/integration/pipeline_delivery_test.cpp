// The delivered files are never lost: a cancel and a restart of the same item, a filing step that
// fails, a cancel that arrives while the files are filed, and a run whose readers cannot start.
// Some cases use a stand-in SteamCMD: a small shell script in the runtime folder.
#include <sys/stat.h>

#include <atomic>
#include <sstream>

#include "engine/download_session.h"
#include "engine/self_test.h"
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How many processes have the text in their command line.
int processes_naming(const std::string& text)
{
    int found = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string cmdline = read_file(entry.path() / "cmdline");
        if (cmdline.find(text) != std::string::npos) {
            ++found;
        }
    }
    return found;
}

class PipelineDelivery : public PipelineTest {
protected:
    // A stand-in whose $content is the item's content folder in the runtime.
    void use_content_stand_in(const std::string& body)
    {
        use_stand_in("set -e\ncontent=\"$(dirname \"$0\")/steamapps/workshop/content/$4/$5\"\n" + body);
    }
};

// The cancelled worker used to tidy up late (its SteamCMD left a child holding the output open)
// and took the link and the item folder that by then belonged to the new download.
TEST_F(PipelineDelivery, ARestartRightAfterACancelKeepsEveryFileOfTheNewDownload)
{
    SKIP_WITHOUT_SH_STAND_IN();
    use_content_stand_in(
        "mkdir -p \"$content\"\n"
        "echo a > \"$content/a.txt\"\n"
        "sleep 3\n"
        "mkdir -p \"$content\"\n"
        "echo b > \"$content/b.txt\"\n"
        "echo \"Success. Downloaded item $5\"\n");
    const fs::path item = item_folder("5001", "Green Hills");
    const std::string first = manager->start_download(item_url("5001"))["jobId"];
    ASSERT_TRUE(wait_for([&] { return fs::exists(item / "a.txt"); }));
    ASSERT_TRUE(manager->cancel_download(first));

    const auto restarted = manager->start_download(item_url("5001"));
    const std::string second = restarted["jobId"];
    EXPECT_NE(second, first);
    const auto snapshot = wait_until_ended(second);
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(read_file(item / "a.txt"), "a\n");
    EXPECT_EQ(read_file(item / "b.txt"), "b\n");
    EXPECT_TRUE(fs::exists(item / ".bkf-item.json"));
    EXPECT_EQ((*manager->get_session(first))["state"], "failed");
}

// The real steamcmd.sh runs SteamCMD as its child and waits for it. A cancel must stop that child
// too: left running, it would go on writing into the runtime folder with the account's password on
// its command line.
TEST_F(PipelineDelivery, ACancelAlsoStopsWhatSteamCmdShStarted)
{
    SKIP_WITHOUT_SH_STAND_IN();
    const fs::path child = runtime / "steamcmd-child.sh";
    write_file(child, "#!/bin/sh\necho \"Downloading item $5 ...\"\nwhile :; do sleep 1; done\n");
    fs::permissions(child, fs::perms::owner_all);
    use_stand_in("\"$(dirname \"$0\")/steamcmd-child.sh\" \"$@\"\n");
    const std::string job = manager->start_download(item_url("5001"))["jobId"];
    ASSERT_TRUE(wait_for([&] { return processes_naming(child.string()) == 1; }));
    ASSERT_TRUE(manager->cancel_download(job));
    EXPECT_TRUE(wait_for([&] { return processes_naming(child.string()) == 0; }));
    EXPECT_EQ(wait_until_ended(job)["state"], "failed");
}

struct RecordingFailure {
    const char* name;
    std::string id;
    std::string title;
    std::string broken_file;  // made a folder, so it cannot be written
    std::string delivered;    // a file the download delivers
};

class FilingFailure : public PipelineDelivery, public ::testing::WithParamInterface<RecordingFailure> {};

// Once the files have arrived, a failure to file them fails the download with the error's text but
// never takes the files away; the next listing finds the item on disk.
TEST_P(FilingFailure, KeepsTheDeliveredFiles)
{
    const RecordingFailure& c = GetParam();
    fs::create_directories(data / "config" / c.broken_file);
    const auto snapshot = download(c.id);
    EXPECT_EQ(snapshot["state"], "failed") << snapshot.dump(2);
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    EXPECT_FALSE(snapshot["phaseMessage"].get<std::string>().empty());
    EXPECT_TRUE(fs::exists(item_folder(c.id, c.title) / c.delivered)) << snapshot.dump(2);

    const std::vector<GameEntry> entries = manager->list_game_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].items, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FilingFailure,
    ::testing::Values(
        RecordingFailure{"RoutesThroughTheLink", "5001", "Green Hills", "game_routes.json", "maps/hills.bsp"},
        RecordingFailure{"IndexThroughTheLink", "5001", "Green Hills", "library_index.json", "readme.txt"},
        RecordingFailure{"RoutesOfADirectFile", "5005", "Legacy Pack", "game_routes.json", "pack5005.zip"},
        RecordingFailure{"IndexOfADirectFile", "5005", "Legacy Pack", "library_index.json", "pack5005.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LateCancel {
    const char* name;
    std::string id;
    std::string title;
    std::string delivered;
};

class CancelWhileFiling : public PipelineDelivery, public ::testing::WithParamInterface<LateCancel> {};

// A cancel that arrives while the delivered files are filed loses the race cleanly: the download
// completes with its markers and index entry, instead of an item folder holding only a marker.
TEST_P(CancelWhileFiling, LosesCleanlyAndTheDownloadCompletes)
{
    const LateCancel& c = GetParam();
    DownloadManager* owner = nullptr;
    std::optional<bool> cancelled;
    EngineHooks hooks;
    hooks.before_record = [&](const std::string& session_id) {
        cancelled = owner->cancel_download(session_id);
    };
    manager = make_manager(std::move(hooks));
    owner = manager.get();

    const auto snapshot = download(c.id);
    EXPECT_EQ(cancelled, false);
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    const fs::path item = item_folder(c.id, c.title);
    EXPECT_TRUE(fs::exists(item / c.delivered));
    EXPECT_TRUE(fs::exists(item / ".bkf-item.json"));
    EXPECT_TRUE(config_file("library_index.json")["games"]["app:4000"]["items"].contains(c.id));
}

INSTANTIATE_TEST_SUITE_P(Paths, CancelWhileFiling,
                         ::testing::Values(LateCancel{"ThroughTheLink", "5001", "Green Hills", "readme.txt"},
                                           LateCancel{"DirectFile", "5005", "Legacy Pack", "pack5005.zip"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C while the self-test's download is being filed: the cancel is refused there, so the
// self-test waits for the filing and tells the download as it ended, completed, with status 0.
TEST_F(PipelineDelivery, AStopWhileTheFilesAreFiledEndsTheSelfTestCompleted)
{
    std::atomic<bool> stop_asked{false};
    std::atomic<bool> stop_seen{false};
    EngineHooks hooks;
    hooks.before_record = [&](const std::string&) {
        stop_asked = true;
        // The filing goes on once the self-test has seen the stop and tried to cancel.
        wait_for([&] { return stop_seen.load(); }, 10s);
    };
    manager = make_manager(std::move(hooks));
    const StopWait stop = [&](std::chrono::milliseconds) -> std::optional<int> {
        if (!stop_asked) {
            return std::nullopt;
        }
        stop_seen = true;
        return 130;
    };
    std::ostringstream out;
    const int status = self_test(*manager, item_url("5001"), out, 50ms, stop);
    EXPECT_TRUE(stop_seen);
    EXPECT_EQ(status, 0) << out.str();
    const std::string printed = out.str();
    const auto final_json = nlohmann::ordered_json::parse(printed.substr(printed.rfind("\n{") + 1));
    EXPECT_EQ(final_json["state"], "completed") << printed;
    EXPECT_TRUE(fs::exists(item_folder("5001", "Green Hills") / ".bkf-item.json"));
}

// A run that cannot be watched (its second reader thread did not start) is stopped and the download
// fails with the system's text, leaving nothing in the item folder.
TEST_F(PipelineDelivery, ARunWhoseReaderCannotStartIsStoppedAndFails)
{
    int starts = 0;
    EngineHooks hooks;
    hooks.start_thread = [&starts](std::function<void()> body) {
        if (++starts == 2) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    manager = make_manager(std::move(hooks));
    const auto snapshot = download("5013");  // a SteamCMD that never ends by itself
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    EXPECT_EQ(snapshot["item"]["title"], "Never Ends");
    EXPECT_EQ(starts, 2);
    EXPECT_NE(snapshot["diagnostics"]["lastError"].get<std::string>(), "");
    EXPECT_TRUE(wait_for([&] { return processes_naming(runtime.string()) == 0; }));
    EXPECT_FALSE(fs::exists(item_folder("5013", "Never Ends")));
}

}  // namespace
}  // namespace bkf::test
