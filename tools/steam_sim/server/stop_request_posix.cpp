#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "server/stop_request.h"

namespace bkf::sim {

namespace {

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Only a pipe or a socket on standard input is watched: a terminal or /dev/null (a shell's
// background job) is not a parent that can go away.
bool stdin_is_parent_pipe()
{
    struct stat info {};
    return fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

}  // namespace

void prepare_stop_request()
{
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void wait_for_stop_request()
{
    if (stdin_is_parent_pipe()) {
        std::thread([] {
            char buffer[256];
            while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    const sigset_t set = stop_signals();
    int signal_number = 0;
    sigwait(&set, &signal_number);
}

}  // namespace bkf::sim
