// Large items: SteamCMD stops waiting for a download after a fixed time and keeps what arrived in
// its downloads folder. The download carries on run after run while each run adds bytes, ends on
// a run that adds nothing, on the run limit and on a cancel, and a hung SteamCMD is stopped.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <set>

#include "content_pattern.h"
#include "engine/download_session.h"
#include "i18n/text_placeholders.h"
#include "pipeline_fixture.h"
#include "storage/file_ops.h"
#include "text/text_helpers.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t MIB = 1024 * 1024;

class LargeItem : public PipelineTest {
protected:
    fs::path runtime_downloads(const std::string& id) const
    {
        return runtime / "steamapps/workshop/downloads/4000" / id;
    }

    fs::path runtime_content(const std::string& id) const
    {
        return runtime / "steamapps/workshop/content/4000" / id;
    }

    // The "resumed_bytes" of each recorded run, in order.
    std::vector<std::uint64_t> resumed_bytes() const
    {
        std::vector<std::uint64_t> bytes;
        for (const auto& run : steamcmd_runs()) {
            bytes.push_back(run["downloads"][0].value("resumed_bytes", std::uint64_t{0}));
        }
        return bytes;
    }

    std::string timed_out_message(const nlohmann::ordered_json& snapshot) const
    {
        return manager->t("downloadTimedOut") + " (" +
               snapshot["diagnostics"]["lastError"].get<std::string>() + ")";
    }

    // The bytes the disk holds of what the item's partial download kept.
    std::uint64_t kept_bytes(const std::string& id) const
    {
        return directory_measure(runtime_downloads(id)).filled;
    }

    // The sentence of a download that stopped short with its partial download kept.
    std::string kept_message(const std::string& key, const std::string& id, std::uint64_t total,
                             int runs = 0) const
    {
        std::string text = fill_placeholder(manager->t(key), "kept", format_bytes(double(kept_bytes(id))));
        text = fill_placeholder(text, "total", format_bytes(double(total)));
        return fill_placeholder(text, "runs", std::to_string(runs));
    }
};

// Whether the file holds exactly the simulator's bytes for it, compared piece by piece.
bool holds_pattern(const fs::path& file, const std::string& seed, std::uint64_t size)
{
    std::error_code ec;
    if (fs::file_size(file, ec) != size || ec) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::string got(4 * MIB, '\0');
    std::string want(4 * MIB, '\0');
    for (std::uint64_t offset = 0; offset < size;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(got.size(), size - offset));
        in.read(got.data(), static_cast<std::streamsize>(count));
        sim::fill_pattern(seed, offset, want.data(), count);
        if (in.gcount() != static_cast<std::streamsize>(count) ||
            got.compare(0, count, want, 0, count) != 0) {
            return false;
        }
        offset += count;
    }
    return true;
}

// 300 MiB that Steam stops after every 64 MiB: five runs, each carrying on from the bytes the
// runs before left, every byte right, and a percentage that only grows.
TEST_F(LargeItem, CarriesOnRunAfterRunUntilTheWholeItemIsThere)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string job = manager->start_download(item_url("5040"))["jobId"];
    const fs::path item = item_folder("5040", "Huge Map");
    std::vector<double> percents;
    std::set<std::string> messages;
    bool filled_early = false;
    nlohmann::ordered_json snapshot;
    const bool ended = wait_for(
        [&] {
            // Read before the snapshot: while fewer than four runs have ended, the fifth (the one
            // that moves the files) has not started, so the item folder must still be empty.
            const bool before_last_run = steamcmd_runs().size() < 4;
            snapshot = *manager->get_session(job);
            percents.push_back(snapshot["progressPercent"].get<double>());
            messages.insert(snapshot["phaseMessage"].get<std::string>());
            if (before_last_run) {
                std::error_code ec;
                filled_early = filled_early || (fs::exists(item, ec) && !fs::is_empty(item, ec));
            }
            return snapshot["state"] == "completed" || snapshot["state"] == "failed";
        },
        120s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ended) << snapshot.dump(2);
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(snapshot["progressPercent"], 100.0);
    std::cout << "300 MiB in five runs took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 5u);
    std::vector<std::string> outcomes;
    for (const auto& run : runs) {
        outcomes.push_back(run["downloads"][0]["outcome"]);
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"timeout", "timeout", "timeout", "timeout", "success"}));
    // No run started from a fresh runtime folder: each found what the runs before had left.
    EXPECT_EQ(resumed_bytes(), (std::vector<std::uint64_t>{0, 64 * MIB, 128 * MIB, 192 * MIB, 256 * MIB}));

    EXPECT_TRUE(holds_pattern(item / "maps/huge.bsp", "5040/maps/huge.bsp", 200 * MIB));
    EXPECT_TRUE(holds_pattern(item / "textures/huge.pak", "5040/textures/huge.pak", 100 * MIB));
    EXPECT_FALSE(filled_early);
    EXPECT_FALSE(fs::exists(runtime_downloads("5040")));

    for (std::size_t i = 1; i < percents.size(); ++i) {
        EXPECT_GE(percents[i], percents[i - 1]) << "sample " << i;
    }
    EXPECT_TRUE(messages.count(fill_placeholder(manager->t("resumingDownload"), "run", "5")) == 1 ||
                messages.count(fill_placeholder(manager->t("resumingDownload"), "run", "4")) == 1)
        << nlohmann::json(messages).dump(2);
}

struct TimeoutForm {
    const char* name;
    std::string id;
    std::string title;
};

class TimeoutForms : public LargeItem, public ::testing::WithParamInterface<TimeoutForm> {};

// Every form of the timeout line makes the download carry on.
TEST_P(TimeoutForms, CarryOnToTheEnd)
{
    const TimeoutForm& c = GetParam();
    const auto snapshot = download(c.id);
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(steamcmd_runs().size(), 3u);
    EXPECT_EQ(resumed_bytes(), (std::vector<std::uint64_t>{0, 1000, 2000}));
    EXPECT_TRUE(
        holds_pattern(item_folder(c.id, c.title) / "data/part_000.bin", c.id + "/data/part_000.bin", 3000));
}

INSTANTIATE_TEST_SUITE_P(Lines, TimeoutForms,
                         ::testing::Values(TimeoutForm{"OlderLine", "5044", "Old Timeout"},
                                           TimeoutForm{"OlderLineIntoRedirecting", "5045", "Glued Timeout"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A timeout with nothing written is no large item: the usual rules (one run with a fresh runtime
// folder) and then the end, with the timeout named.
TEST_F(LargeItem, ATimeoutWithoutBytesEndsFailedAfterOneMoreRun)
{
    const auto snapshot = download("5041");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(steamcmd_runs().size(), 2u);
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    EXPECT_EQ(snapshot["phaseMessage"], timed_out_message(snapshot)) << snapshot.dump(2);
    EXPECT_NE(snapshot["diagnostics"]["lastError"].get<std::string>().find("(Timeout)"), std::string::npos);
    EXPECT_FALSE(fs::exists(game_folder()));
}

// A run that adds nothing after runs that did ends the download, without another fresh start.
TEST_F(LargeItem, ATimeoutThatAddsNothingAfterProgressEndsTheDownload)
{
    SKIP_WITHOUT_SH_STAND_IN();
    const fs::path script = runtime / "steamcmd.sh";
    write_file(script,
               "#!/bin/sh\n"
               "dir=\"$(dirname \"$0\")\"\n"
               "echo run >> \"$dir/stand-in-runs\"\n"
               "if [ \"$(wc -l < \"$dir/stand-in-runs\")\" -eq 1 ]; then\n"
               "  mkdir -p \"$dir/steamapps/workshop/downloads/$4/$5\"\n"
               "  head -c 5000 /dev/zero > \"$dir/steamapps/workshop/downloads/$4/$5/part.bin\"\n"
               "fi\n"
               "echo \"ERROR! Download item $5 failed (Timeout).\"\n"
               "exit 1\n");
    fs::permissions(script, fs::perms::owner_all);
    // A fresh runtime folder would take SteamCMD's caches with it.
    write_file(runtime / "appcache" / "kept.txt", "cache");
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(read_file(runtime / "stand-in-runs"), "run\nrun\n");
    EXPECT_EQ(read_file(runtime / "appcache" / "kept.txt"), "cache");
    // What arrived is kept for the next try, and the sentence says so.
    EXPECT_EQ(read_file(runtime_downloads("5001") / "part.bin"), std::string(5000, '\0'));
    EXPECT_EQ(snapshot["phaseMessage"], kept_message("partialDownloadKept", "5001", 6000))
        << snapshot.dump(2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime_content("5001"))));
    EXPECT_FALSE(fs::exists(game_folder()));
}

// An item that never completes stops after the limit of runs.
TEST_F(LargeItem, StopsAfterTwentyRuns)
{
    const auto snapshot = download("5042");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(steamcmd_runs().size(), 20u);
    EXPECT_EQ(resumed_bytes().back(), 19000u);
    // Bytes still arrived on the last run: the run limit has a sentence of its own, and the 20,000
    // bytes stay for the next try.
    EXPECT_EQ(kept_bytes("5042"), 20000u);
    EXPECT_EQ(snapshot["phaseMessage"], kept_message("downloadRunLimitKept", "5042", 30000, 20))
        << snapshot.dump(2);
    EXPECT_FALSE(fs::exists(game_folder()));
}

// A cancel between two runs ends the download cancelled: no further run, nothing left behind, and
// an earlier complete copy of the item stays whole.
TEST_F(LargeItem, ACancelBetweenRunsKeepsTheEarlierCopy)
{
    const fs::path item = item_folder("5043", "Eight Runs");
    write_file(item / "earlier.bin", "the earlier complete copy");
    DownloadManager* owner = nullptr;
    std::vector<int> resumed;
    EngineHooks hooks;
    hooks.before_resumed_run = [&](const std::string& session_id, int run) {
        resumed.push_back(run);
        if (run == 5) {
            owner->cancel_download(session_id);
        }
    };
    manager = make_manager(std::move(hooks));
    owner = manager.get();

    const auto snapshot = download("5043");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["phaseMessage"], kept_message("cancelledPartialKept", "5043", 8000))
        << snapshot.dump(2);
    EXPECT_EQ(resumed, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(steamcmd_runs().size(), 4u);
    EXPECT_EQ(read_file(item / "earlier.bin"), "the earlier complete copy");
    EXPECT_FALSE(fs::exists(item / "data"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime_content("5043"))));
    // The four runs' bytes stay for the next try.
    EXPECT_EQ(kept_bytes("5043"), 4000u);
}

// What a download that stopped short kept is where the item's next try carries on; a download of
// another item takes it away.
TEST_F(LargeItem, TheNextTryCarriesOnFromWhatACancelKept)
{
    DownloadManager* owner = nullptr;
    EngineHooks hooks;
    hooks.before_resumed_run = [&](const std::string& session_id, int run) {
        if (run == 3) {
            owner->cancel_download(session_id);
        }
    };
    manager = make_manager(std::move(hooks));
    owner = manager.get();
    const auto cancelled = download("5043");
    EXPECT_EQ(cancelled["state"], "failed");
    EXPECT_EQ(kept_bytes("5043"), 2000u);
    EXPECT_EQ(cancelled["phaseMessage"], kept_message("cancelledPartialKept", "5043", 8000))
        << cancelled.dump(2);

    manager = make_manager();
    const auto again = download("5043");
    EXPECT_EQ(again["state"], "completed") << again.dump(2);
    const auto bytes = resumed_bytes();
    ASSERT_EQ(bytes.size(), 8u);  // two runs, then six more from the 2000 bytes they left
    EXPECT_EQ(bytes[2], 2000u);
    EXPECT_TRUE(holds_pattern(item_folder("5043", "Eight Runs") / "data/part_001.bin",
                              "5043/data/part_001.bin", 4000));

    // Another cancelled download of the item, then a download of another item.
    EngineHooks cancel_at_two;
    cancel_at_two.before_resumed_run = [&](const std::string& session_id, int run) {
        if (run == 2) {
            owner->cancel_download(session_id);
        }
    };
    fs::remove_all(item_folder("5043", "Eight Runs"));
    manager = make_manager(std::move(cancel_at_two));
    owner = manager.get();
    download("5043");
    ASSERT_GT(kept_bytes("5043"), 0u);
    manager = make_manager();
    EXPECT_EQ(download("5001")["state"], "completed");
    EXPECT_FALSE(fs::exists(runtime_downloads("5043")));
}

// A SteamCMD that shows no sign of life for the stall limit is stopped and the download ends as a
// timeout, leaving the item folder clean and what arrived in the runtime folder for the next try.
TEST_F(LargeItem, AHungSteamCmdIsStoppedAtTheStallLimit)
{
    EngineHooks hooks;
    hooks.stall_limit = 1500ms;
    manager = make_manager(std::move(hooks));
    const auto snapshot = download("5013");  // writes a third of the item, then waits forever
    EXPECT_EQ(snapshot["state"], "failed");
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0]["hang"].get<bool>());
    // The third it wrote stays for the next try, and the sentence says so.
    EXPECT_EQ(kept_bytes("5013"), 50000u / 3);
    EXPECT_EQ(snapshot["phaseMessage"], kept_message("partialDownloadKept", "5013", 50000))
        << snapshot.dump(2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime_content("5013"))));
    EXPECT_FALSE(fs::exists(game_folder()));
}

// A queued item that stopped short keeps what arrived while it is in the queue, though the items
// after it run SteamCMD in the same folder; once it has left the queue, the next download clears it.
TEST_F(LargeItem, AQueuedItemKeepsItsPartialDownloadWhileTheQueueRunsOn)
{
    EngineHooks hooks;
    hooks.stall_limit = 1500ms;
    manager = make_manager(std::move(hooks));
    const auto entry = [this](const std::string& id) {
        return QueueEntry{id, item_url(id), QueueState::waiting, false};
    };
    manager->queue_downloads({entry("5013"), entry("5001")});  // 5013 writes a third, then hangs
    const auto finished = [this] {
        for (const auto& item : manager->queue_snapshot()) {
            if (item["state"] == "waiting" || item["state"] == "running") {
                return false;
            }
        }
        return !manager->active_download_id();
    };
    ASSERT_TRUE(wait_for(finished, 60s));
    EXPECT_EQ(manager->queue_snapshot()[1]["state"], "completed");
    EXPECT_EQ(kept_bytes("5013"), 50000u / 3);

    EXPECT_TRUE(manager->remove_from_queue("5013"));
    EXPECT_EQ(download("5401")["state"], "completed");
    EXPECT_FALSE(fs::exists(runtime_downloads("5013")));
}

// SteamCMD said the item is downloaded, every file is in place, and it does not end: it is stopped
// and the files are delivered, long before the stall limit would throw them away.
TEST_F(LargeItem, ASteamCmdThatDoesNotEndAfterItsSuccessIsStoppedAndItsFilesDelivered)
{
    EngineHooks hooks;
    hooks.stall_limit = 1500ms;
    manager = make_manager(std::move(hooks));
    const auto snapshot = download("5046");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    const fs::path item = item_folder("5046", "Lingering Finish");
    EXPECT_TRUE(holds_pattern(item / "data/part_000.bin", "5046/data/part_000.bin", 1500));
    EXPECT_TRUE(holds_pattern(item / "data/part_001.bin", "5046/data/part_001.bin", 1500));
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0]["hang"].get<bool>());
}

// SteamCMD commits a large item onto a slow drive without a word for longer than the stall limit:
// the bytes moving from its downloads folder into the item folder are its sign of life.
TEST_F(LargeItem, ASilentCommitOntoASlowDriveIsNoStall)
{
    EngineHooks hooks;
    hooks.stall_limit = 1500ms;  // the commit takes four seconds
    manager = make_manager(std::move(hooks));
    const auto snapshot = download("5047");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_TRUE(holds_pattern(item_folder("5047", "Slow Commit") / "maps/slow_commit.bsp",
                              "5047/maps/slow_commit.bsp", 600000));
    EXPECT_EQ(steamcmd_runs().size(), 1u);
}

// SteamCMD may size its files before it fills them: a run that fills more of them adds bytes though
// no size changes, and the download carries on.
TEST_F(LargeItem, FilesSizedBeforeTheyAreFilledCarryOnRunAfterRun)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file sized before it is filled is sparse only on Linux: on Windows the disk holds its "
                    "full size at once, and its filled part cannot be told from the folder listing";
#endif
    const auto snapshot = download("5048");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(resumed_bytes(), (std::vector<std::uint64_t>{0, MIB, 2 * MIB}));
    EXPECT_TRUE(
        holds_pattern(item_folder("5048", "Sized First") / "maps/sized.bsp", "5048/maps/sized.bsp", 3 * MIB));
}

// A run that timed out after SteamCMD committed part of the item is no delivery: the item is not
// filed half, and the next run brings the rest.
TEST_F(LargeItem, ATimedOutRunWithPartOfTheItemCommittedIsNoDelivery)
{
    SKIP_WITHOUT_SH_STAND_IN();
    use_stand_in(
        "dir=\"$(dirname \"$0\")\"\n"
        "content=\"$dir/steamapps/workshop/content/$4/$5\"\n"
        "echo run >> \"$dir/stand-in-runs\"\n"
        "mkdir -p \"$content\"\n"
        "printf first > \"$content/first.bin\"\n"
        "if [ \"$(wc -l < \"$dir/stand-in-runs\")\" -eq 1 ]; then\n"
        "  echo \"ERROR! Download item $5 failed (Timeout).\"\n"
        "  exit 1\n"
        "fi\n"
        "printf second > \"$content/second.bin\"\n"
        "echo \"Success. Downloaded item $5 to \\\"$content\\\" (11 bytes)\"\n");
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(read_file(runtime / "stand-in-runs"), "run\nrun\n");
    const fs::path item = item_folder("5001", "Green Hills");
    EXPECT_EQ(read_file(item / "first.bin"), "first");
    EXPECT_EQ(read_file(item / "second.bin"), "second");
}

// A locked file after two runs that carried on: the retry keeps the bytes they left, and the next
// run carries on from them.
TEST_F(LargeItem, ALockFailureAfterTwoTimedOutRunsKeepsTheBytesForTheNextRun)
{
    SKIP_WITHOUT_SH_STAND_IN();
    use_stand_in(
        "dir=\"$(dirname \"$0\")\"\n"
        "downloads=\"$dir/steamapps/workshop/downloads/$4/$5\"\n"
        "content=\"$dir/steamapps/workshop/content/$4/$5\"\n"
        "echo run >> \"$dir/stand-in-runs\"\n"
        "mkdir -p \"$downloads\"\n"
        "case \"$(wc -l < \"$dir/stand-in-runs\")\" in\n"
        "  1|2) head -c 1000 /dev/zero >> \"$downloads/part.bin\"\n"
        "       echo \"ERROR! Download item $5 failed (Timeout).\"; exit 1 ;;\n"
        "  3) echo \"ERROR! Download item $5 failed (Locking Failed).\"; exit 1 ;;\n"
        "esac\n"
        "wc -c < \"$downloads/part.bin\" > \"$dir/found-by-the-last-run\"\n"
        "head -c 1000 /dev/zero >> \"$downloads/part.bin\"\n"
        "mkdir -p \"$content\"\n"
        "mv \"$downloads/part.bin\" \"$content/part.bin\"\n"
        "echo \"Success. Downloaded item $5 to \\\"$content\\\" (3000 bytes)\"\n");
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(read_file(runtime / "stand-in-runs"), "run\nrun\nrun\nrun\n");
    EXPECT_EQ(std::stoi(read_file(runtime / "found-by-the-last-run")), 2000);
    EXPECT_EQ(fs::file_size(item_folder("5001", "Green Hills") / "part.bin"), 3000u);
}

}  // namespace
}  // namespace bkf::test
