// Child processes outside Windows: posix_spawn with three pipes; every other descriptor of the
// parent is closed in the child, so SteamCMD inherits no socket or file of ours.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/process.h"
#include "storage/os_error.h"

extern char** environ;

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

}  // namespace

struct ChildProcess::Native {
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    mutable std::mutex stdin_mutex;
};

ChildProcess::ChildProcess() : native_(std::make_unique<Native>()) {}

ChildProcess::~ChildProcess()
{
    close_fd(native_->stdin_fd);
    close_fd(native_->stdout_fd);
    close_fd(native_->stderr_fd);
    // Reap a child that has ended so it does not stay a zombie; one that still runs is left alone.
    poll();
}

std::shared_ptr<ChildProcess> ChildProcess::start(const ProcessSpec& spec)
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const std::string working_dir = spec.working_dir.string();
    if (!working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    }

    // The child starts with default signal handling and nothing blocked, whatever this process did.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        throw OsError(program + ": " + system_text(rc));
    }

    std::shared_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    std::swap(child->native_->stdin_fd, in.write_end);
    std::swap(child->native_->stdout_fd, out.read_end);
    std::swap(child->native_->stderr_fd, err.read_end);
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
