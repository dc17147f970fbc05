// Requests from outside to stop the program (Ctrl+C and SIGTERM; on Windows Ctrl+C, Ctrl+Break and
// the console closing), received as a value the program checks instead of ending the process at
// once, so that a download in progress is cancelled (its SteamCMD stopped, its half copy removed)
// before the program ends.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace bkf::platform {

class StopRequests {
public:
    // Starts receiving the requests. Create it in main before any other thread starts. Outside
    // Windows, SIGINT and SIGTERM are blocked in the creating thread (and so in every thread started
    // after it) and taken by a thread of this object with sigwait; a child process must therefore
    // clear its signal mask (ChildProcess does). On Windows a console control handler records them;
    // only one object may exist at a time there.
    StopRequests();
    // Stops receiving. Requests that arrived meanwhile are dropped and the creating thread's signal
    // mask is restored; on Windows a console-close request is let go on now.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Waits up to `limit` for a request (returns at once when one has arrived). Returns the exit
    // status the program ends with, 128 plus the signal's number as a shell reports it: 130 for an
    // interrupt (Ctrl+C, or Ctrl+Break), 143 for a termination (SIGTERM, or the console closing,
    // the user logging off, the system shutting down); nothing when none arrived. The first
    // request counts.
    std::optional<int> wait_for(std::chrono::milliseconds limit);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace bkf::platform
