// Stopping the program while its SteamCMD runs: Ctrl+C and SIGTERM cancel the download first
// (SteamCMD stopped, no half download left) and end with 130 and 143; when the program is killed,
// its SteamCMD goes with it.
#include <signal.h>

#include <cstring>

#include "self_test_program.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SelfTestProgramStop : public SelfTestProgram {
protected:
    void TearDown() override
    {
        // A SteamCMD that outlived the program must not outlive the test as well.
        for (const long pid : steamcmd_processes()) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        wait_for([&] { return steamcmd_processes().empty(); });
    }

    // The living processes (zombies do not count) that run this sandbox's copy of SteamCMD, found by
    // the program path they were started with.
    std::vector<long> steamcmd_processes() const
    {
        const std::string program =
            (program_data / "runtime" / std::string(steamcmd_executable_name())).string();
        return living_processes(
            [&](const std::string& cmdline) { return cmdline.substr(0, cmdline.find('\0')) == program; });
    }

    fs::path item_folder() const { return game_folder() / item_folder_name("5030", "Crawling Map"); }

    // Starts a self-test of the slow item and returns once its SteamCMD downloads.
    std::unique_ptr<ProgramRun> start_slow_download()
    {
        auto run = std::make_unique<ProgramRun>(std::vector<std::string>{"--self-test", item_url("5030")});
        const bool downloading = wait_for(
            [&] {
                return run->out().find("phase=downloading") != std::string::npos &&
                       !steamcmd_processes().empty();
            },
            30s);
        EXPECT_TRUE(downloading) << run->out() << run->err();
        return run;
    }
};

TEST_F(SelfTestProgramStop, CtrlCAndSigtermCancelTheDownloadBeforeTheProgramEnds)
{
    struct Case {
        int signal_number;
        int exit_status;
    };
    for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        SCOPED_TRACE(strsignal(c.signal_number));
        auto run = start_slow_download();
        ASSERT_EQ(::kill(static_cast<pid_t>(run->process().pid()), c.signal_number), 0);

        EXPECT_EQ(run->wait(30s), c.exit_status) << run->out() << run->err();
        // SteamCMD was stopped (and reaped) before the program ended.
        EXPECT_TRUE(steamcmd_processes().empty());
        // The output keeps its form: the last status line and the final snapshot, cancelled.
        const std::string out = run->out();
        EXPECT_NE(out.find("state=failed phase=failed"), std::string::npos) << out;
        const std::size_t final_at = out.rfind("\n{");
        ASSERT_NE(final_at, std::string::npos) << out;
        const auto final_json = nlohmann::ordered_json::parse(out.substr(final_at + 1));
        EXPECT_EQ(final_json["state"], "failed");
        EXPECT_EQ(final_json["access"]["status"], "unknown");
        // No half download in the item folder; what arrived stays in SteamCMD's downloads folder
        // for the item's next try.
        EXPECT_FALSE(fs::exists(item_folder()));
        EXPECT_FALSE(
            fs::exists(fs::symlink_status(program_data / "runtime/steamapps/workshop/content/4000/5030")));
        EXPECT_TRUE(fs::exists(program_data / "runtime/steamapps/workshop/downloads/4000/5030"));
        TearDown();
    }
}

TEST_F(SelfTestProgramStop, AKilledProgramTakesItsSteamCmdWithIt)
{
    auto run = start_slow_download();
    ASSERT_FALSE(steamcmd_processes().empty());
    run->process().kill();
    EXPECT_EQ(run->wait(10s), -SIGKILL);
    // Well before the slow item's SteamCMD would have finished on its own.
    EXPECT_TRUE(wait_for([&] { return steamcmd_processes().empty(); }, 10s));
}

}  // namespace
}  // namespace bkf::test
