// The child process seam, driven with tiny real programs (/bin/sh and friends are fine here).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"
#include "storage/os_error.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

using namespace std::chrono_literals;

// Reads a stream until it closes or the total limit passes.
std::string read_all(ChildProcess& child, ProcessStream stream, std::chrono::milliseconds limit = 10s)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        ReadResult got = child.read(stream, 100ms);
        if (got.status == ReadStatus::closed) {
            break;
        }
        text += got.bytes;
    }
    return text;
}

std::shared_ptr<ChildProcess> shell(const std::string& script, std::filesystem::path dir = {})
{
    return ChildProcess::start({"/bin/sh", {"-c", script}, std::move(dir)});
}

TEST(ChildProcess, PassesEachArgumentAsItIsWithoutAShell)
{
    auto child =
        ChildProcess::start({"/usr/bin/printf", {"%s|", "a b", "$HOME", "; echo x", "", "\"q\""}, {}});
    EXPECT_EQ(read_all(*child, ProcessStream::out), "a b|$HOME|; echo x||\"q\"|");
    EXPECT_EQ(child->wait_for(5s), 0);
}

TEST(ChildProcess, KeepsStdoutAndStderrApartAndReportsTheExitStatus)
{
    auto child = shell("echo out; echo err 1>&2; exit 3");
    EXPECT_EQ(read_all(*child, ProcessStream::out), "out\n");
    EXPECT_EQ(read_all(*child, ProcessStream::err), "err\n");
    EXPECT_EQ(child->wait_for(5s), 3);
    EXPECT_FALSE(child->running());
}

TEST(ChildProcess, HandsOutAPromptWithoutLineEndAndTakesTheAnswerOnStdin)
{
    auto child = shell("printf 'Two-factor code:'; read answer; echo \"got $answer\"");
    std::string prompt;
    ASSERT_TRUE(test::wait_for([&] {
        prompt += child->read(ProcessStream::out, 50ms).bytes;
        return prompt == "Two-factor code:";
    }));
    // The child now waits on its input: nothing more arrives.
    EXPECT_EQ(child->read(ProcessStream::out, 100ms).status, ReadStatus::timeout);
    EXPECT_TRUE(child->write_stdin("12345\n"));
    EXPECT_EQ(read_all(*child, ProcessStream::out), "got 12345\n");
    EXPECT_EQ(child->wait_for(5s), 0);
}

TEST(ChildProcess, ClosingStdinEndsAReaderOfIt)
{
    auto child = ChildProcess::start({"/bin/cat", {}, {}});
    EXPECT_TRUE(child->write_stdin("line\n"));
    child->close_stdin();
    EXPECT_FALSE(child->stdin_open());
    EXPECT_FALSE(child->write_stdin("more\n"));
    EXPECT_EQ(read_all(*child, ProcessStream::out), "line\n");
    EXPECT_EQ(child->wait_for(5s), 0);
}

TEST(ChildProcess, WritingToAChildThatEndedFailsQuietly)
{
    auto child = shell("exec 0<&-; exit 0");
    ASSERT_TRUE(child->wait_for(5s).has_value());
    // A broken pipe must neither raise SIGPIPE here nor report success.
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        ok = child->write_stdin("x\n");
    }
    EXPECT_FALSE(ok);
}

TEST(ChildProcess, RunsInTheGivenWorkingFolder)
{
    test::TempDir dir;
    auto child = ChildProcess::start({"/bin/pwd", {}, dir.path()});
    EXPECT_EQ(read_all(*child, ProcessStream::out), std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ChildProcess, InheritsNoOtherDescriptorOfTheParent)
{
    const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    auto child =
        shell("if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi");
    EXPECT_EQ(read_all(*child, ProcessStream::out), "closed\n");
    ::close(fd);
}

TEST(ChildProcess, TerminateEndsTheChildWithSigterm)
{
    auto child = ChildProcess::start({"/bin/sleep", {"30"}, {}});
    EXPECT_EQ(child->wait_for(50ms), std::nullopt);
    EXPECT_TRUE(child->terminate());
    EXPECT_EQ(child->wait_for(5s), -SIGTERM);
    // Signalling an ended child is no error.
    EXPECT_TRUE(child->terminate());
    EXPECT_TRUE(child->kill());
}

TEST(ChildProcess, StopProcessKillsAChildThatIgnoresTerminate)
{
    auto child = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    ASSERT_EQ(child->read(ProcessStream::out, 5s).bytes, "ready\n");
    const auto started = std::chrono::steady_clock::now();
    stop_process(*child, 300ms);
    EXPECT_EQ(child->poll(), -SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ChildProcess, AProgramThatCannotStartIsAnOsError)
{
    EXPECT_THROW(ChildProcess::start({"/nonexistent/steamcmd.sh", {}, {}}), OsError);
}

}  // namespace
}  // namespace bkf
