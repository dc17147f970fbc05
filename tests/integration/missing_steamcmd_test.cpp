// The program started where no SteamCMD can be found stops at once and says where it looked.
#include <chrono>
#include <thread>

#include "platform/process.h"
#include "test_fixtures.h"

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

    auto child = ChildProcess::start(
        {BKF_BRACKENFOLD_EXE, {"--self-test", closed + "/sharedfiles/filedetails/?id=5001"}, {}});
    std::string out;
    std::string err;
    std::thread err_reader([&] {
        for (ReadResult got; (got = child->read(ProcessStream::err, 1s)).status != ReadStatus::closed;) {
            err += got.bytes;
        }
    });
    for (ReadResult got; (got = child->read(ProcessStream::out, 1s)).status != ReadStatus::closed;) {
        out += got.bytes;
    }
    err_reader.join();
    EXPECT_EQ(child->wait_for(60s).value_or(-1), 1);
    EXPECT_EQ(err, "SteamCMD was not found in " + nowhere.string() +
                       ". Set BKF_STEAMCMD_DIR to a folder that holds SteamCMD.\n");
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace bkf::test
