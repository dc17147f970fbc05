// The child process seam on Windows. The child is this test program itself, started on a test that
// only the parent runs (its name begins with DISABLED_), which waits on an event the parent sets.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/process.h"
#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

using namespace std::chrono_literals;

constexpr const char* EVENT_VARIABLE = "BKF_TEST_CHILD_EVENT";

std::filesystem::path this_program()
{
    std::wstring name(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return name;
}

// Run in the child only: never reads its standard input, and ends when the parent sets the event.
TEST(ChildProgram, DISABLED_WaitsWithoutReadingItsInput)
{
    const char* event_name = std::getenv(EVENT_VARIABLE);
    ASSERT_NE(event_name, nullptr);
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, event_name);
    ASSERT_NE(event, nullptr);
    WaitForSingleObject(event, 60'000);
    CloseHandle(event);
}

// SteamCMD does not read its input while it fails a login; a write to it (the password at its
// prompt) must not wait for it to read.
TEST(ChildProcessWin32, WriteToStdinReturnsWhileTheChildDoesNotRead)
{
    const std::string event_name = "bkf-test-child-" + std::to_string(GetCurrentProcessId());
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(event, nullptr);
    test::ScopedEnv variable(EVENT_VARIABLE, event_name);
    auto child = ChildProcess::start({this_program(),
                                      {"--gtest_also_run_disabled_tests",
                                       "--gtest_filter=ChildProgram.DISABLED_WaitsWithoutReadingItsInput"},
                                      {}});
    auto write = std::async(std::launch::async, [&child] { return child->write_stdin("secret\n"); });
    const bool returned = write.wait_for(10s) == std::future_status::ready;
    SetEvent(event);
    EXPECT_TRUE(returned) << "write_stdin waited for the child to read";
    EXPECT_EQ(child->wait_for(30s), 0);
    if (!returned) {
        child->kill();
    }
    EXPECT_TRUE(write.get());
    CloseHandle(event);
}

class ChildProcessStart : public test::SandboxTest {};

// A SteamCMD that is no program (a broken download, the Linux files) is told with the system's
// sentence, whose place holder for the program is filled in.
TEST_F(ChildProcessStart, AFileThatIsNoProgramFailsWithTheSystemsSentenceNamingIt)
{
    const std::filesystem::path program = sandbox.path() / "steamcmd.exe";
    test::write_file(program, "not a program\n");
    try {
        ChildProcess::start({program, {"+quit"}, {}});
        FAIL() << "a text file was started";
    } catch (const OsError& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with(program.string() + ": ")) << text;
        EXPECT_EQ(text.find("%1"), std::string::npos) << text;
        EXPECT_NE(text.find("steamcmd.exe", program.string().size()), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace bkf
