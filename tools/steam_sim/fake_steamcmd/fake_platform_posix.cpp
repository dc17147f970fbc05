#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_steamcmd/fake_platform.h"

namespace bkf::sim {

namespace {

// The termination line lives in fixed buffers so that the signal handler only reads memory and
// calls async-signal-safe functions. Two buffers: a line being prepared never tears the armed one.
constexpr std::size_t LINE_CAPACITY = 16384;
char termination_path[4096];
char termination_lines[2][LINE_CAPACITY];
std::size_t termination_lengths[2];
std::atomic<int> armed_line{-1};

extern "C" void on_termination(int number)
{
    const int index = armed_line.load();
    if (index >= 0) {
        const int fd = open(termination_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const auto written =
                write(fd, termination_lines[index], termination_lengths[index]);
            close(fd);
        }
    }
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

void set_termination_record(const std::filesystem::path& file, const std::string& line)
{
    const std::string path = file.string();
    if (path.size() >= sizeof termination_path || line.size() > LINE_CAPACITY) {
        return;
    }
    if (armed_line.load() < 0) {
        std::memcpy(termination_path, path.c_str(), path.size() + 1);
        struct sigaction action {};
        action.sa_handler = on_termination;
        sigemptyset(&action.sa_mask);
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            sigaction(number, &action, nullptr);
        }
    }
    const int next = armed_line.load() == 0 ? 1 : 0;
    std::memcpy(termination_lines[next], line.data(), line.size());
    termination_lengths[next] = line.size();
    armed_line.store(next);
}

void clear_termination_record()
{
    armed_line.store(-1);
}

std::filesystem::path running_program_folder(const char* argv0)
{
    const std::string given = argv0 != nullptr ? argv0 : "";
    if (given.find('/') != std::string::npos) {
        return std::filesystem::absolute(given).lexically_normal().parent_path();
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

void die_by_signal(const std::string& kind)
{
    const int number = kind == "abort" ? SIGABRT : kind == "segv" ? SIGSEGV : SIGKILL;
    signal(number, SIG_DFL);
    raise(number);
    _exit(128 + number);
}

}  // namespace bkf::sim
