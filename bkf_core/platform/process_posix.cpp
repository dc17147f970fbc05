// Child processes outside Windows: fork and exec with three pipes; every other descriptor of the
// parent is closed in the child, so SteamCMD inherits no socket or file of ours.
//
// The child is tied to this program's life: it asks the kernel (PR_SET_PDEATHSIG) for SIGKILL when
// its parent goes, so SteamCMD never runs on unwatched (writing into an item folder through its link,
// with an account's password on its command line) after the program was killed. The kernel sends
// that signal when the *thread* that started the child ends, not only the process: the download
// pipeline starts SteamCMD from its worker thread, which lives until the download's end and waits
// for SteamCMD itself, so this holds. A caller that starts a child from a short-lived thread would
// see the child killed when that thread returns.
//
// That signal reaches the child alone, and steamcmd.sh runs the real SteamCMD as its own child. So
// the child also forks a watcher into its process group before the exec: the watcher holds the
// read end of a "lifeline" pipe whose only write end stays with this program, waits for that pipe
// to close, and then kills the whole group, itself included. The pipe closes when the program
// ends in any way (SIGKILL too), and when the ChildProcess is destroyed: nothing the child started
// outlives the program or the handle (a straggler that keeps the child's output open after the
// child has ended is left to the readers that hold the handle). Living in the group, the watcher
// also keeps the group's id from being reused while it waits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/child_environment.h"
#include "platform/process.h"
#include "text/os_error.h"

namespace bkf {

namespace {

std::string system_text(int error)
{
    return std::strerror(error);
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe()
    {
        close_fd(read_end);
        close_fd(write_end);
    }
};

void open_pipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw OsError("Could not create a pipe: " + system_text(errno));
    }
    pipe.read_end = fds[0];
    pipe.write_end = fds[1];
}

// Writes without letting a closed pipe raise SIGPIPE in this process: the signal is blocked for
// this thread during the write and a pending one is consumed.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipe_set;
    sigset_t old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    const ssize_t written = ::write(fd, data, size);
    const int saved = errno;
    if (written < 0 && saved == EPIPE) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec zero{0, 0};
            sigtimedwait(&pipe_set, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    errno = saved;
    return written;
}

// Everything the child needs, prepared before the fork: between fork and exec the child only
// makes async-signal-safe calls (no allocation, no locks), as another thread of this process may
// have held a lock at the moment of the fork.
struct ChildSetup {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* working_dir = nullptr;  // nothing: the parent's
    int stdio[3] = {-1, -1, -1};        // become the child's standard input, output and error
    int report_fd = -1;                 // close-on-exec: the exec closes it, a failure writes errno
    int lifeline_fd = -1;               // read end of the lifeline (close-on-exec), for the watcher
    pid_t parent = 0;
    int highest_fd = 0;  // for closing descriptors one by one when close_range is missing
};

[[noreturn]] void fail_in_child(int report_fd, int error) noexcept
{
    if (::write(report_fd, &error, sizeof error) < 0) {
        // Nothing more can be told: the parent sees the child end with 127.
    }
    ::_exit(127);
}

// The watcher's life (see the top of this file): only async-signal-safe calls. It ignores the
// polite stop signals that reach the whole group, so it outlasts a stop that SteamCMD ignores.
[[noreturn]] void watch_lifeline(int lifeline_fd, int highest_fd) noexcept
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        ::sigaction(signal_number, &ignore, nullptr);
    }
    // Nothing of the program stays open in the watcher: no pipe of the child, no lock, no socket.
    for (int fd = 0; fd <= highest_fd; ++fd) {
        if (fd != lifeline_fd) {
            ::close(fd);
        }
    }
    char byte = 0;
    while (true) {
        const ssize_t got = ::read(lifeline_fd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            break;
        }
    }
    ::kill(0, SIGKILL);
    ::_exit(0);
}

[[noreturn]] void exec_child(ChildSetup& setup) noexcept
{
    // Killed when the thread that forked ends (see the top of this file); a parent that ended
    // before the request took effect is caught by comparing the parent's id.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        fail_in_child(setup.report_fd, errno);
    }
    if (::getppid() != setup.parent) {
        ::_exit(127);
    }
    // A process group of its own: steamcmd.sh runs the real SteamCMD as its child, and stopping
    // the run must reach that one too.
    ::setpgid(0, 0);

    const pid_t watcher = ::fork();
    if (watcher < 0) {
        fail_in_child(setup.report_fd, errno);
    }
    if (watcher == 0) {
        // Above the standard streams, so closing everything below it is one call.
        int lifeline = setup.lifeline_fd;
        if (lifeline <= STDERR_FILENO) {
            lifeline = ::fcntl(lifeline, F_DUPFD, STDERR_FILENO + 1);
            if (lifeline < 0) {
                ::_exit(127);  // no watcher: the child still runs, it only lacks this guard
            }
        }
        if (::close_range(0, static_cast<unsigned>(lifeline) - 1, 0) == 0 &&
            ::close_range(static_cast<unsigned>(lifeline) + 1, ~0U, 0) == 0) {
            watch_lifeline(lifeline, -1);
        }
        watch_lifeline(lifeline, setup.highest_fd);
    }

    // Default signal handling and nothing blocked, whatever this process did (the program blocks
    // SIGINT and SIGTERM in every thread to receive them on one; ignored signals would stay ignored).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (const int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t nothing;
    sigemptyset(&nothing);
    ::sigprocmask(SIG_SETMASK, &nothing, nullptr);

    // Descriptors that sit where the standard streams go are moved out of the way first.
    for (int* fd : {&setup.report_fd, &setup.stdio[0], &setup.stdio[1], &setup.stdio[2]}) {
        if (*fd <= STDERR_FILENO) {
            const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) {
                fail_in_child(setup.report_fd, errno);
            }
            *fd = moved;
        }
    }
    for (int target = 0; target <= STDERR_FILENO; ++target) {
        if (::dup2(setup.stdio[target], target) < 0) {  // the copy is not close-on-exec
            fail_in_child(setup.report_fd, errno);
        }
    }
    // Every other descriptor goes at the exec; the report pipe stays open until then.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = STDERR_FILENO + 1; fd <= setup.highest_fd; ++fd) {
            if (fd != setup.report_fd) {
                ::close(fd);
            }
        }
    }
    if (setup.working_dir != nullptr && ::chdir(setup.working_dir) != 0) {
        fail_in_child(setup.report_fd, errno);
    }
    ::execve(setup.program, setup.argv, setup.envp);
    fail_in_child(setup.report_fd, errno);
}

// The highest descriptor number this process may have open.
int highest_descriptor()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 1;
    }
    return 65535;
}

}  // namespace

struct ChildProcess::Native {
    int lifeline_fd = -1;  // write end of the watcher's lifeline; closing it ends the child's group
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    int exit_fd = -1;  // a pidfd that becomes readable when the child ends; -1 where there is none
    mutable std::mutex stdin_mutex;
};

ChildProcess::ChildProcess() : native_(std::make_unique<Native>()) {}

ChildProcess::~ChildProcess()
{
    close_fd(native_->stdin_fd);
    close_fd(native_->stdout_fd);
    close_fd(native_->stderr_fd);
    close_fd(native_->exit_fd);
    // Reap a child that has ended so it does not stay a zombie.
    poll();
    // The watcher then ends the child's group: what it left behind, or the child itself when it
    // still runs.
    std::lock_guard lock(state_mutex_);
    close_fd(native_->lifeline_fd);
}

std::shared_ptr<ChildProcess> ChildProcess::start(const ProcessSpec& spec,
                                                  const std::vector<std::string>& environment)
{
    Pipe in;
    Pipe out;
    Pipe err;
    open_pipe(in);
    open_pipe(out);
    open_pipe(err);

    const std::string program = spec.program.string();
    std::vector<std::string> argv_text;
    argv_text.reserve(spec.arguments.size() + 1);
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const std::string working_dir = spec.working_dir.string();
    Pipe report;
    open_pipe(report);
    Pipe lifeline;
    open_pipe(lifeline);

    // The account's variables stay with this program (see child_environment.h).
    const std::vector<char*> child_environment = platform::child_environment(environment);

    ChildSetup setup;
    setup.program = program.c_str();
    setup.argv = argv.data();
    setup.envp = child_environment.data();
    setup.working_dir = working_dir.empty() ? nullptr : working_dir.c_str();
    setup.stdio[0] = in.read_end;
    setup.stdio[1] = out.write_end;
    setup.stdio[2] = err.write_end;
    setup.report_fd = report.write_end;
    setup.lifeline_fd = lifeline.read_end;
    setup.parent = ::getpid();
    setup.highest_fd = highest_descriptor();

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw OsError(program + ": " + system_text(errno));
    }
    if (pid == 0) {
        exec_child(setup);
    }
    ::setpgid(pid, pid);  // also here, so no signal can come before the child made its group

    // The report pipe closes without a word when the exec succeeded; otherwise it carries errno.
    close_fd(report.write_end);
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report.read_end, &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw OsError(program + ": " + system_text(child_error));
    }

    std::shared_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    std::swap(child->native_->lifeline_fd, lifeline.write_end);
    std::swap(child->native_->stdin_fd, in.write_end);
    std::swap(child->native_->stdout_fd, out.read_end);
    std::swap(child->native_->stderr_fd, err.read_end);
#ifdef SYS_pidfd_open
    // Not reaped yet, so the id is still this child's. (Opened close-on-exec.)
    child->native_->exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    return child;
}

bool ChildProcess::write_stdin(std::string_view bytes)
{
    std::lock_guard lock(native_->stdin_mutex);
    if (native_->stdin_fd < 0) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = write_without_sigpipe(native_->stdin_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ChildProcess::close_stdin()
{
    std::lock_guard lock(native_->stdin_mutex);
    close_fd(native_->stdin_fd);
}

bool ChildProcess::stdin_open() const
{
    std::lock_guard lock(native_->stdin_mutex);
    return native_->stdin_fd >= 0;
}

ReadResult ChildProcess::read(ProcessStream stream, std::chrono::milliseconds limit)
{
    const int fd = stream == ProcessStream::out ? native_->stdout_fd : native_->stderr_fd;
    if (fd < 0) {
        return {ReadStatus::closed, {}};
    }
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        return {ReadStatus::timeout, {}};
    }
    if (ready < 0) {
        return {ReadStatus::closed, {}};
    }
    char buffer[8192];
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return {ReadStatus::closed, {}};
    }
    return {ReadStatus::data, std::string(buffer, static_cast<std::size_t>(got))};
}

std::optional<int> ChildProcess::poll()
{
    std::lock_guard lock(state_mutex_);
    if (exit_code_ || pid_ <= 0) {
        return exit_code_;
    }
    int status = 0;
    const pid_t reaped = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (reaped == static_cast<pid_t>(pid_)) {
        if (WIFEXITED(status)) {
            exit_code_ = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            exit_code_ = -WTERMSIG(status);
        } else {
            return std::nullopt;
        }
    } else if (reaped < 0 && errno == ECHILD) {
        // Someone else reaped it: it has ended, its status is lost.
        exit_code_ = -1;
    }
    return exit_code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        if (auto code = poll()) {
            return code;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        if (native_->exit_fd >= 0) {
            // Woken the moment the child ends, so the end of a download is seen at once.
            pollfd ended{native_->exit_fd, POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            const int ready =
                ::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready > 0 && (ended.revents & POLLIN) != 0) {
                if (auto code = poll()) {
                    return code;
                }
            }
        }
        // Without a pidfd (or when it tells nothing): look again after a short, growing pause.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

namespace {

bool send_signal(std::mutex& state_mutex, const std::optional<int>& exit_code, long pid, int signal_number)
{
    // Under the state lock, so a child that was just reaped (whose id may be reused) is never signalled.
    std::lock_guard lock(state_mutex);
    if (exit_code || pid <= 0) {
        return true;
    }
    // The child's whole process group: what it started goes with it. A child that could not make
    // its group is signalled alone.
    if (::kill(-static_cast<pid_t>(pid), signal_number) == 0) {
        return true;
    }
    return ::kill(static_cast<pid_t>(pid), signal_number) == 0 || errno == ESRCH;
}

}  // namespace

bool ChildProcess::terminate()
{
    return send_signal(state_mutex_, exit_code_, pid_, SIGTERM);
}

bool ChildProcess::kill()
{
    return send_signal(state_mutex_, exit_code_, pid_, SIGKILL);
}

}  // namespace bkf
