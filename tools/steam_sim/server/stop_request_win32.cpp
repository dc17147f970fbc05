/*
 * Turns console events and the end of a piped standard input into one flag, stop_requested,
 * guarded by stop_mutex; the waiting thread sleeps on stop_changed until it is set.
 */
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/stop_request.h"

namespace bkf::sim {

namespace {

std::mutex stop_mutex;
std::condition_variable stop_changed;
bool stop_requested = false;

void request_stop()
{
    {
        std::lock_guard lock(stop_mutex);
        stop_requested = true;
    }
    stop_changed.notify_all();
}

BOOL WINAPI on_console_event(DWORD)
{
    // Windows runs this handler on a thread of its own, hence the mutex. For Ctrl+C, TRUE keeps
    // the default handler from ending the process.
    request_stop();
    return TRUE;
}

}  // namespace

void prepare_stop_request()
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_stop_request()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input != nullptr && input != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_PIPE) {
        std::thread([input] {
            char buffer[256];
            DWORD got = 0;
            while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            }
            request_stop();
        }).detach();
    }
    std::unique_lock lock(stop_mutex);
    // The predicate catches a stop requested before the wait began, whose notification nobody
    // heard.
    stop_changed.wait(lock, [] { return stop_requested; });
}

}  // namespace bkf::sim
