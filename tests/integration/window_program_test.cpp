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

}  // namespace
}  // namespace bkf::test
