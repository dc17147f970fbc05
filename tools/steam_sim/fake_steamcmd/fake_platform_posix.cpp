/*
 * Locates the running program's folder and ends the process by a real signal on POSIX systems.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fake_steamcmd/fake_platform.h"

namespace bkf::sim {

std::filesystem::path running_program_folder(const char* argv0)
{
    const std::string given = argv0 != nullptr ? argv0 : "";
    if (given.find('/') != std::string::npos) {
        return std::filesystem::absolute(given).lexically_normal().parent_path();
    }
    // A bare name holds no folder, so the kernel's link to the executable is read; without it the
    // current folder serves.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

void die_by_signal(const std::string& kind)
{
    const int number = kind == "abort" ? SIGABRT : kind == "segv" ? SIGSEGV : SIGKILL;
    // The default action must be back first, or an installed handler would run instead of the
    // process dying.
    signal(number, SIG_DFL);
    raise(number);
    _exit(128 + number);
}

}  // namespace bkf::sim
