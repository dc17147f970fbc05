// `brackenfold` without --self-test opens the window; where there is no display to open it on, it
// ends at once with the reason on standard error.
#include "self_test_program.h"

namespace bkf::test {
namespace {

TEST_F(SelfTestProgram, TheWindowWithoutADisplayEndsWithTheReasonOnStandardError)
{
    if (!BKF_WITH_WINDOW) {
        GTEST_SKIP() << "built without the window";
    }
#ifdef _WIN32
    GTEST_SKIP() << "Windows always has a desktop to open the window on";
#endif
    const ScopedEnv display("DISPLAY", std::nullopt);
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    // An empty --self-test value asks for the window, exactly as no argument does.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--self-test", ""}}) {
        const auto started = std::chrono::steady_clock::now();
        const ProgramResult result = run_program(args);
        EXPECT_EQ(result.status, 1) << ::testing::PrintToString(args);
        EXPECT_NE(result.err.find("Brackenfold cannot open its window: no display is available"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    // It ended before touching the data folder.
    EXPECT_FALSE(std::filesystem::exists(program_data / "config" / "server.json"));
}

// `brackenfold URL` while a window runs on the same data folder: the address goes to that window,
// which downloads the item, and the second start ends at once with status 0.
TEST_F(SelfTestProgram, ASecondStartWithAnAddressHandsItToTheOpenWindow)
{
    if (!BKF_WITH_WINDOW) {
        GTEST_SKIP() << "built without the window";
    }
#ifdef _WIN32
    GTEST_SKIP() << "no offscreen Qt under Wine: the Windows window step opens the window on a display";
#endif
    using namespace std::chrono_literals;
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ProgramRun window({});
    // The window holds the data folder before it writes its language file.
    ASSERT_TRUE(
        wait_for([this] { return std::filesystem::exists(program_data / "config" / "server.json"); }, 30s))
        << window.err();
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult second = run_program({item_url("5001")});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.err.find("already running"), std::string::npos) << second.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(wait_for(
        [this] { return std::filesystem::exists(item_folder("5001", "Green Hills") / ".bkf-item.json"); },
        60s))
        << window.err();
    EXPECT_FALSE(window.wait(0ms)) << "the window ended: " << window.err();
}

}  // namespace
}  // namespace bkf::test
