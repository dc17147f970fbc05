// The program killed without warning, and the program meeting a disk that takes no more bytes:
// whatever moment it dies at, its settings and markers still parse, the library lists only whole
// items, an item folder holds a whole download or nothing, and SteamCMD with everything it started
// goes with the program.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <set>

#include "self_test_program.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The living processes whose command line starts with a path under `folder`.
std::vector<long> processes_under(const fs::path& folder)
{
    return living_processes(
        [&](const std::string& cmdline) { return cmdline.rfind(folder.string(), 0) == 0; });
}

class SelfTestProgramKill : public SelfTestProgram {
protected:
    void TearDown() override
    {
        for (const long pid : processes_under(program_data)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    fs::path runtime_folder() const { return program_data / "runtime"; }
};

// steamcmd.sh runs the real SteamCMD as its child; the kernel's parent-death signal reaches only
// steamcmd.sh, yet the child must end with the program too.
TEST_F(SelfTestProgramKill, AKilledProgramTakesWhatSteamCmdShStartedWithIt)
{
    const fs::path steamcmd_dir = sandbox / "steamcmd";
    write_file(steamcmd_dir / "steamcmd.sh", "#!/bin/sh\n\"$(dirname \"$0\")/linux32/steamcmd\" \"$@\"\n");
    write_file(steamcmd_dir / "linux32" / "steamcmd",
               "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/steamcmd.pid\"\n"
               "echo \"Downloading item $5 ...\"\nwhile :; do sleep 1; done\n");
    for (const fs::path& script : {steamcmd_dir / "steamcmd.sh", steamcmd_dir / "linux32" / "steamcmd"}) {
        fs::permissions(script, fs::perms::owner_all);
    }
    env.push_back(std::make_unique<ScopedEnv>("BKF_STEAMCMD_DIR", steamcmd_dir.string()));

    ProgramRun run({"--self-test", item_url("5001")});
    const fs::path pid_file = runtime_folder() / "linux32" / "steamcmd.pid";
    long pid = 0;
    ASSERT_TRUE(wait_for(
        [&] {
            const std::string text = read_file(pid_file);
            pid = text.empty() ? 0 : std::stol(text);
            return pid != 0 && process_alive(pid);
        },
        30s))
        << run.out() << run.err();
    run.process().kill();
    EXPECT_EQ(run.wait(10s), -SIGKILL);
    EXPECT_TRUE(wait_for([&] { return !process_alive(pid); }, 10s)) << "SteamCMD outlived the program";
    EXPECT_TRUE(wait_for([&] { return processes_under(runtime_folder()).empty(); }, 10s));
}

// The item of these tests: two files, delivered in a few tenths of a second.
const std::map<std::string, std::uintmax_t> KILL_POINT_FILES = {{"maps/kill.bsp", 80000},
                                                                {"readme.txt", 40000}};

class CrashConsistency : public SelfTestProgramKill {
protected:
    fs::path item() const { return game_folder() / item_folder_name("5301", "Kill Point"); }

    // The files of an item folder with their sizes, markers and leftovers of writes left out.
    static std::map<std::string, std::uintmax_t> content_of(const fs::path& folder)
    {
        std::map<std::string, std::uintmax_t> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file() && name.front() != '.') {
                files[fs::relative(it->path(), folder).generic_string()] = it->file_size();
            }
        }
        return files;
    }

    // Every file under `folder` whose name says it is the scratch of an unfinished write or swap.
    static std::vector<std::string> scratch_under(const fs::path& folder)
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            for (const char* mark : {".tmp-", ".bkf-download-", ".bkf-old-", ".incoming", ".previous"}) {
                if (name.find(mark) != std::string::npos) {
                    found.push_back(it->path().string());
                }
            }
        }
        return found;
    }

    // What must hold whenever the program is not running.
    void expect_consistent()
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(program_data / "config", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.front() != '.' && entry.path().extension() == ".json") {
                EXPECT_FALSE(nlohmann::json::parse(read_file(entry.path()), nullptr, false).is_discarded())
                    << name << " does not parse";
            }
        }
        for (const fs::path& marker : {game_folder() / ".bkf-game.json", item() / ".bkf-item.json"}) {
            if (fs::exists(marker)) {
                EXPECT_FALSE(nlohmann::json::parse(read_file(marker), nullptr, false).is_discarded())
                    << marker << " does not parse";
            }
        }
        const auto files = content_of(item());
        EXPECT_TRUE(files.empty() || files == KILL_POINT_FILES)
            << "the item folder holds a part of a download: " << ::testing::PrintToString(files);
        const auto index =
            nlohmann::json::parse(read_file(program_data / "config" / "library_index.json"), nullptr, false);
        if (index.is_object() && index["games"].is_object()) {
            for (const auto& game : index["games"]) {
                for (const auto& entry : game["items"]) {
                    const fs::path folder = fs::path(game.value("gameFolderPath", std::string())) /
                                            entry.value("folderName", std::string());
                    EXPECT_EQ(content_of(folder), KILL_POINT_FILES) << "the index lists " << folder;
                }
            }
        }
    }

    // Runs the program to its end; how long it took.
    std::chrono::steady_clock::duration complete_run()
    {
        const auto started = std::chrono::steady_clock::now();
        const ProgramResult run = run_program({"--self-test", item_url("5301")});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return std::chrono::steady_clock::now() - started;
    }
};

TEST_F(CrashConsistency, KilledAtThirtyRandomMomentsTheLibraryStaysWhole)
{
    std::random_device device;
    const unsigned seed = std::getenv("BKF_KILL_SEED") != nullptr
                              ? static_cast<unsigned>(std::stoul(std::getenv("BKF_KILL_SEED")))
                              : device();
    std::cout << "kill moments from seed " << seed << " (BKF_KILL_SEED=" << seed << " repeats them)\n";
    RecordProperty("kill_seed", std::to_string(seed));
    std::mt19937 random(seed);

    const auto full = complete_run();
    ASSERT_EQ(content_of(item()), KILL_POINT_FILES);
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(full).count());
    for (int kill = 0; kill < 30; ++kill) {
        const auto after = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(after.count()) + " us");
        {
            ProgramRun run({"--self-test", item_url("5301")});
            // The moment of the kill is the point of the test: nothing is awaited here.
            std::this_thread::sleep_for(after);
            run.process().kill();
            ASSERT_TRUE(run.wait(10s).has_value());
        }
        ASSERT_TRUE(wait_for([&] { return processes_under(runtime_folder()).empty(); }, 10s))
            << "SteamCMD outlived the killed program";
        expect_consistent();
    }

    complete_run();
    expect_consistent();
    EXPECT_EQ(content_of(item()), KILL_POINT_FILES);
    EXPECT_TRUE(fs::exists(item() / ".bkf-item.json"));
    for (const fs::path& folder : {output, program_data / "config"}) {
        EXPECT_TRUE(scratch_under(folder).empty()) << ::testing::PrintToString(scratch_under(folder));
    }
}

// A disk that takes no more bytes (a file size limit of 200 KiB on the program, the way a full disk
// refuses a write: its settings fit, the 300 kB direct file does not): the download fails with the
// system's reason and the earlier download stays whole.
TEST_F(SelfTestProgramKill, AFullDiskFailsTheDownloadAndKeepsTheEarlierOne)
{
    const fs::path item = game_folder() / item_folder_name("5005", "Legacy Pack");
    ASSERT_EQ(run_program({"--self-test", item_url("5005")}).status, 0);
    ASSERT_EQ(fs::file_size(item / "pack5005.zip"), 300000u);

    ProgramRun limited({"-c", "trap '' XFSZ; ulimit -f 400; exec \"$0\" --self-test \"$1\"",
                        BKF_BRACKENFOLD_EXE, item_url("5005")},
                       "/bin/sh");
    EXPECT_EQ(limited.wait(), 1) << limited.out() << limited.err();
    const std::string out = limited.out();
    const std::size_t final_at = out.rfind("\n{");
    ASSERT_NE(final_at, std::string::npos) << out << limited.err();
    const auto final_json = nlohmann::ordered_json::parse(out.substr(final_at + 1));
    EXPECT_EQ(final_json["state"], "failed");
    EXPECT_NE(final_json["diagnostics"]["lastError"].get<std::string>().find("File too large"),
              std::string::npos)
        << final_json.dump(2);

    EXPECT_EQ(fs::file_size(item / "pack5005.zip"), 300000u);
    EXPECT_TRUE(fs::exists(item / ".bkf-item.json"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(game_folder())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{".bkf-game.json", item.filename().string()}));
}

}  // namespace
}  // namespace bkf::test
