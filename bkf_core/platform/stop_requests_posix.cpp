// SIGINT and SIGTERM are blocked everywhere and taken by one thread with sigwait, so nothing runs
// in a signal handler: the thread records the first request under a mutex and wakes the waiters.
#include "platform/stop_requests.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bkf::platform {

struct StopRequests::Native {
    sigset_t stop_signals{};
    sigset_t old_mask{};
    std::atomic<bool> closing{false};
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<int> status;
    std::thread receiver;

    void receive()
    {
        while (true) {
            int signal_number = 0;
            if (::sigwait(&stop_signals, &signal_number) != 0) {
                continue;
            }
            if (closing) {
                return;
            }
            {
                std::lock_guard guard(mutex);
                if (!status) {
                    status = 128 + signal_number;
                }
            }
            arrived.notify_all();
        }
    }
};

StopRequests::StopRequests() : native_(std::make_unique<Native>())
{
    sigemptyset(&native_->stop_signals);
    sigaddset(&native_->stop_signals, SIGINT);
    sigaddset(&native_->stop_signals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &native_->stop_signals, &native_->old_mask);
    native_->receiver = std::thread([native = native_.get()] { native->receive(); });
}

StopRequests::~StopRequests()
{
    // Wake the receiver with a signal meant for it alone; it sees `closing` and returns.
    native_->closing = true;
    ::pthread_kill(native_->receiver.native_handle(), SIGTERM);
    native_->receiver.join();
    // Drop requests still pending, so restoring the mask does not deliver them.
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&native_->stop_signals, nullptr, &no_wait) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &native_->old_mask, nullptr);
}

std::optional<int> StopRequests::wait_for(std::chrono::milliseconds limit)
{
    std::unique_lock guard(native_->mutex);
    native_->arrived.wait_for(guard, limit, [this] { return native_->status.has_value(); });
    return native_->status;
}

}  // namespace bkf::platform
