// The child process seam, driven with tiny real programs (/bin/sh and friends are fine here).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/process.h"
#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

using namespace std::chrono_literals;

// Reads a stream until it closes or the total limit passes.
std::string read_all(ChildProcess& child, ProcessStream stream, std::chrono::milliseconds limit = 10s)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each read waits 100 ms at most, so the deadline is checked again even while the child is
    // silent. Passing the limit raises nothing: the text so far is returned, and the caller's
    // comparison shows what is missing.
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
    // printf uses its format again for each argument, so every argument comes back followed by a
    // bar, and the empty one shows as two bars in a row. A shell in between would have expanded
    // $HOME and run the echo.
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
    // The prompt may come in pieces, so they are joined until it is whole. A read that held text
    // back until a line end would never deliver it.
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
    // cat ends only at the end of its input; with stdin left open, read_all would run to its 10 s
    // limit.
    child->close_stdin();
    EXPECT_FALSE(child->stdin_open());
    EXPECT_FALSE(child->write_stdin("more\n"));
    EXPECT_EQ(read_all(*child, ProcessStream::out), "line\n");
    EXPECT_EQ(child->wait_for(5s), 0);
}

TEST(ChildProcess, WritingToAChildThatEndedFailsQuietly)
{
    auto child = shell("exec 0<&-; exit 0");
    // Waiting for the end first makes sure that no reader of the input is left when the writes
    // begin.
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
    // The temporary folder may be reached through a symbolic link, while pwd prints the resolved
    // path, hence canonical.
    EXPECT_EQ(read_all(*child, ProcessStream::out), std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ChildProcess, InheritsNoOtherDescriptorOfTheParent)
{
    const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    // Descriptors 0 to 2 are the child's own standard streams, so only a number from 3 up can show
    // a leak.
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
    // An end by signal is reported as the negative signal number, here -15, which keeps it apart
    // from exit statuses.
    EXPECT_EQ(child->wait_for(5s), -SIGTERM);
    // Signalling an ended child is no error.
    EXPECT_TRUE(child->terminate());
    EXPECT_TRUE(child->kill());
}

TEST(ChildProcess, StopProcessKillsAChildThatIgnoresTerminate)
{
    auto child = shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    // "ready" is printed after the trap is set. Stopping the child earlier could end it by
    // SIGTERM, and the step to SIGKILL would go untested.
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

TEST(ChildProcess, AStartThatFailsInTheChildCarriesTheSystemsText)
{
    test::TempDir dir;
    test::write_file(dir / "not-executable.sh", "#!/bin/sh\n");
    struct Case {
        ProcessSpec spec;
        std::string message;
    };
    // One case each for a missing program, a file without execute permission and a missing working
    // folder. In the last, the message names the program although the folder is what is missing.
    const Case cases[] = {
        {{"/nonexistent/steamcmd.sh", {}, {}}, "/nonexistent/steamcmd.sh: No such file or directory"},
        {{dir / "not-executable.sh", {}, {}}, (dir / "not-executable.sh").string() + ": Permission denied"},
        {{"/bin/pwd", {}, dir / "missing"}, "/bin/pwd: No such file or directory"},
    };
    for (const Case& c : cases) {
        try {
            ChildProcess::start(c.spec);
            // ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << c.message << " started";
        } catch (const OsError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(ChildProcess, StartsWithDefaultSignalHandlingWhateverThisProcessBlocksOrIgnores)
{
    // The program blocks SIGINT and SIGTERM in every thread to receive them on one.
    sigset_t stop_signals;
    sigset_t old_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stop_signals, &old_mask), 0);
    struct sigaction ignore {};
    struct sigaction old_hup {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &old_hup);
    // A blocked mask and an ignored signal both pass through fork and exec, so the children must
    // be started while both are in force here. The old handling is put back before the checks, so
    // that a failed one cannot leave it changed for later tests.
    std::vector<std::shared_ptr<ChildProcess>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(ChildProcess::start({"/bin/sleep", {"30"}, {}}));
    }
    ::sigaction(SIGHUP, &old_hup, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    // Child 0 gets SIGINT, child 1 SIGTERM and child 2 SIGHUP, with -2, -15 and -1 expected. A
    // child that had inherited the blocking or ignoring would sleep on, so kill clears it away
    // after a failed check.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::kill(static_cast<pid_t>(children[i]->pid()), signals[i]), 0);
        EXPECT_EQ(children[i]->wait_for(5s), -signals[i]) << signals[i];
        children[i]->kill();
    }
}

// Whether the process runs: a zombie waiting for its parent to reap it has ended.
bool process_alive(long pid)
{
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in brackets and may itself hold spaces or brackets, so the last
    // closing one is searched for. In "42 (sleep) S 1" it is at index 9 and the state letter at
    // 11. Text without a bracket counts as ended.
    const std::size_t state_at = stat.rfind(')');
    return state_at != std::string::npos && state_at + 2 < stat.size() && stat[state_at + 2] != 'Z';
}

TEST(ChildProcess, AChildEndsWhenTheProcessThatStartedItIsKilled)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // The starter runs its child from a thread that stays, like a download's worker, reports
        // the child's id and waits to be killed.
        ::close(report[0]);
        std::thread worker([fd = report[1]] {
            // The id stays -1 when the start throws. It is reported all the same, so the test
            // fails at its check for a positive id instead of waiting for a report.
            long pid = -1;
            std::shared_ptr<ChildProcess> child;
            try {
                child = ChildProcess::start({"/bin/sleep", {"30"}, {}});
                pid = child->pid();
            } catch (...) {
            }
            if (::write(fd, &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid) || pid < 0) {
                ::_exit(1);
            }
            while (true) {
                ::pause();
            }
        });
        worker.join();
        ::_exit(1);
    }
    ::close(report[1]);
    long grandchild = -1;
    // This process has closed its own write end, so a starter that dies without reporting gives
    // end of file here, not an endless wait.
    const ssize_t got = ::read(report[0], &grandchild, sizeof grandchild);
    ::close(report[0]);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof grandchild));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_alive(grandchild));

    // SIGKILL leaves the starter no chance to run destructors or handlers, so the child's end
    // cannot come from any cleanup there.
    ASSERT_EQ(::kill(starter, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    // The sleeping process is a grandchild, which waitpid cannot wait for here, so its state is
    // polled instead.
    const bool ended = test::wait_for([&] { return !process_alive(grandchild); }, 10s);
    EXPECT_TRUE(ended) << "the child of a killed process still runs";
    // Signalled only if it still runs, since the id of an ended process may already belong to
    // another.
    if (!ended) {
        ::kill(static_cast<pid_t>(grandchild), SIGKILL);
    }
}

}  // namespace
}  // namespace bkf
