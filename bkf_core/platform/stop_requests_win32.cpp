// A console control handler records the request. Windows runs the handler on a thread of its own,
// so it may lock and notify. For the console closing, a log-off or a shut-down, Windows ends the
// process as soon as the handler returns: the handler then holds on until the program has done
// its clean-up and removed the handler (Windows itself allows only a few seconds).
#include "platform/stop_requests.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace bkf::platform {

namespace {

struct SharedState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<int> status;
    bool finished = false;
};

// The handler is a plain function: the state it reaches lives here, one object at a time.
SharedState& state()
{
    static SharedState shared;
    return shared;
}

constexpr int INTERRUPT_STATUS = 130;  // 128 + SIGINT
constexpr int TERMINATE_STATUS = 143;  // 128 + SIGTERM
constexpr auto CLOSE_HOLD_LIMIT = std::chrono::seconds(20);

BOOL WINAPI on_console_event(DWORD event)
{
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    SharedState& shared = state();
    std::unique_lock guard(shared.mutex);
    if (!shared.status) {
        shared.status = interrupt ? INTERRUPT_STATUS : TERMINATE_STATUS;
    }
    shared.changed.notify_all();
    if (!interrupt) {
        shared.changed.wait_for(guard, CLOSE_HOLD_LIMIT, [&shared] { return shared.finished; });
    }
    return TRUE;
}

}  // namespace

struct StopRequests::Native {};

StopRequests::StopRequests() : native_(std::make_unique<Native>())
{
    {
        std::lock_guard guard(state().mutex);
        state().status.reset();
        state().finished = false;
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests()
{
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    {
        std::lock_guard guard(state().mutex);
        state().finished = true;
    }
    state().changed.notify_all();
}

std::optional<int> StopRequests::wait_for(std::chrono::milliseconds limit)
{
    SharedState& shared = state();
    std::unique_lock guard(shared.mutex);
    shared.changed.wait_for(guard, limit, [&shared] { return shared.status.has_value(); });
    return shared.status;
}

}  // namespace bkf::platform
