/*
 * Starts the simulator with pipes on its standard input and output, takes the base URL from its
 * first output line, and ends it with SIGTERM. The input pipe carries no data: this side holds its
 * write end so that the child sees it close if this process dies without calling stop(). pid_
 * doubles as the sign that there is a child to stop.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "sim_process.h"

extern char** environ;

namespace bkf::sim {

namespace {

// Reads the child's first line, giving up at the deadline.
std::string read_first_line(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        // Worked out anew on each pass, so the limit covers the whole line and not each piece of
        // it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd item{fd, POLLIN, 0};
        if (poll(&item, 1, static_cast<int>(left.count())) <= 0) {
            // A timeout or an interrupting signal goes back to the deadline check.
            continue;
        }
        char buffer[256];
        const auto got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    const auto end = line.find('\n');
    // A line cut off by the deadline or by the child's end counts as none.
    return end == std::string::npos ? "" : line.substr(0, end);
}

}  // namespace

std::filesystem::path SimProcess::default_exe()
{
#ifdef BKF_SIM_EXE
    return BKF_SIM_EXE;
#else
    return "steam-sim";
#endif
}

SimProcess::SimProcess(const std::filesystem::path& catalog, std::filesystem::path exe,
                       std::chrono::milliseconds limit)
{
    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // hide the end of file from it. The dup2 copies below do not carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("steam-sim: cannot make a pipe");
    }
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        throw std::runtime_error("steam-sim: cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    const std::string exe_text = exe.string();
    const std::string catalog_text = catalog.string();
    std::vector<char*> argv{const_cast<char*>(exe_text.c_str()), const_cast<char*>("serve"),
                            const_cast<char*>("--catalog"), const_cast<char*>(catalog_text.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, exe_text.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    // With this copy open, a child that dies early would not end the read below.
    close(out_pipe[1]);
    if (failed != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        throw std::runtime_error("steam-sim: cannot start " + exe_text);
    }
    pid_ = pid;
    input_ = in_pipe[1];
    base_url_ = read_first_line(out_pipe[0], limit);
    close(out_pipe[0]);
    if (base_url_.rfind("http://127.0.0.1:", 0) != 0) {
        // The destructor does not run when the constructor throws, so the child is ended here.
        stop();
        throw std::runtime_error("steam-sim: no base URL from " + exe_text + " --catalog " + catalog_text);
    }
}

SimProcess::~SimProcess()
{
    stop();
}

int SimProcess::stop()
{
    if (pid_ <= 0) {
        return -1;
    }
    kill(static_cast<pid_t>(pid_), SIGTERM);
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    close(static_cast<int>(input_));
    pid_ = -1;
    input_ = -1;
    // A child killed by a signal is reported as shells do: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace bkf::sim
