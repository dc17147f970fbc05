/*
 * Starts a program with its standard streams on pipes, so a test can drive it and read what it
 * prints. The constructor spawns the child and a thread that drains the output pipe into output_,
 * which is shared under mutex_. wait_exit() reaps the child, keeps the result in status_ and joins
 * the thread, so output() is complete after it succeeds. The destructor kills a child not yet
 * reaped and takes the same path.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "test_fixtures.h"

extern char** environ;

namespace bkf::sim::test {

ChildProcess::ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args)
{
    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; had it inherited the write end
    // of its own input, it would not see that input end. The dup2 copies below lose the flag and
    // stay open.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make pipes");
    }
    // Writing to a child that has ended then returns an error instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDERR_FILENO);
    const std::string exe_text = exe.string();
    std::vector<std::string> words{exe_text};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, exe_text.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    // While the parent held this write end, the reader's read() could not report the end of the
    // output.
    close(out_pipe[1]);
    if (failed != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        throw std::runtime_error("cannot start " + exe_text);
    }
    pid_ = pid;
    input_ = in_pipe[1];
    reader_ = std::thread([this, fd = out_pipe[0]] {
        char buffer[4096];
        for (;;) {
            const auto got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
    });
}

ChildProcess::~ChildProcess()
{
    if (!status_) {
        send_signal(SIGKILL);
        wait_exit(std::chrono::seconds(10));
    }
    close_input();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void ChildProcess::write_input(const std::string& text)
{
    if (input_ >= 0) {
        [[maybe_unused]] const auto written = write(input_, text.data(), text.size());
    }
}

void ChildProcess::close_input()
{
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

std::string ChildProcess::output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

bool ChildProcess::wait_for_output(const std::string& needle, std::chrono::milliseconds limit) const
{
    return bkf::test::wait_for([&] { return output().find(needle) != std::string::npos; }, limit);
}

std::optional<ExitStatus> ChildProcess::wait_exit(std::chrono::milliseconds limit)
{
    if (status_) {
        return status_;
    }
    int raw = 0;
    // WNOHANG yields 0 while the child runs, so only the poll that reaps it matches pid_. A
    // timeout leaves the child as it was, and the caller may wait again.
    const bool ended = bkf::test::wait_for([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; }, limit);
    if (!ended) {
        return std::nullopt;
    }
    // Exit code 1 becomes {1, 0}; death by SIGKILL becomes {-1, 9}.
    status_ = WIFEXITED(raw) ? ExitStatus{WEXITSTATUS(raw), 0} : ExitStatus{-1, WTERMSIG(raw)};
    // The output is complete once the reader has seen the end of the pipe.
    close_input();
    if (reader_.joinable()) {
        reader_.join();
    }
    return status_;
}

void ChildProcess::send_signal(int signal)
{
    // A reaped pid may belong to another process, and kill() with -1 would reach far more than
    // one.
    if (!status_ && pid_ > 0) {
        kill(pid_, signal);
    }
}

}  // namespace bkf::sim::test
