// The program started where no SteamCMD can be found stops at once and says where it looked.
#include <chrono>

#include "self_test_program.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MissingSteamCmd : public SandboxTest {};

TEST_F(MissingSteamCmd, TheSelfTestStopsWithTheSentenceBeforeAnyDownload)
{
    const fs::path nowhere = sandbox / "no-steamcmd";
    fs::create_directories(nowhere);
    ScopedEnv steamcmd_dir{"BKF_STEAMCMD_DIR", nowhere.string()};
    // Nothing is fetched; should the program go on all the same, it finds no one on loopback.
    const std::string closed = "http://127.0.0.1:9";
    ScopedEnv steam_api{"BKF_STEAM_API_URL", closed};
    ScopedEnv store_api{"BKF_STORE_API_URL", closed};
    ScopedEnv community{"BKF_COMMUNITY_URL", closed};

    ProgramRun run({"--self-test", closed + "/sharedfiles/filedetails/?id=5001"});
    EXPECT_EQ(run.wait(60s).value_or(-1), 1);
    const std::string err = run.err();
    const std::string out = run.out();
    EXPECT_EQ(err, "SteamCMD was not found in " + nowhere.string() +
                       ". Set BKF_STEAMCMD_DIR to a folder that holds SteamCMD.\n");
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace bkf::test
