#include "platform/folder_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/child_environment.h"
#include "text/os_error.h"

namespace bkf::platform {

namespace {

// Frees the spawn attributes and file actions on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts `xdg-open ARGUMENT` without waiting for it.
void start_xdg_open(const std::string& target)
{
    SpawnSetup setup;
    // The child reads nothing and its output goes nowhere.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own process group, so a terminal's signals to this program do not reach it.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&setup.attributes, 0);

    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The account's variables stay with this program (see child_environment.h).
    const std::vector<char*> environment = child_environment();
    pid_t child = 0;
    const int result =
        ::posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attributes, argv, environment.data());
    if (result != 0) {
        throw OsError("Could not start xdg-open: " + std::string(std::strerror(result)));
    }
    // Reap the child when it ends without making the caller wait; the thread does not keep the
    // program alive.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

void open_folder_in_file_manager(const std::filesystem::path& path)
{
    start_xdg_open(path.string());
}

void open_url_in_browser(const std::string& url)
{
    if (!is_web_address(url)) {
        throw OsError("Not a web address: " + url);
    }
    start_xdg_open(url);
}

}  // namespace bkf::platform

namespace bkf {

FolderOpener system_folder_opener()
{
    return [](const std::filesystem::path& path) { platform::open_folder_in_file_manager(path); };
}

UrlOpener system_url_opener()
{
    return [](const std::string& url) { platform::open_url_in_browser(url); };
}

}  // namespace bkf
