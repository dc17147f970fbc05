// Stop requests arrive as a value: SIGINT and SIGTERM sent to the process are received instead of
// ending it, and give the exit statuses a shell reports for them.
#include <signal.h>
#include <unistd.h>

#include "platform/stop_requests.h"
#include "test_fixtures.h"

namespace bkf::platform {
namespace {

using namespace std::chrono_literals;

TEST(StopRequests, ASignalToTheProcessIsReceivedWithItsExitStatus)
{
    struct Case {
        int signal_number;
        int exit_status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal_number);
        StopRequests requests;
        EXPECT_EQ(requests.wait_for(0ms), std::nullopt);
        ASSERT_EQ(::kill(::getpid(), c.signal_number), 0);
        EXPECT_EQ(requests.wait_for(10s), c.exit_status);
        // The first request counts, and it stays.
        ASSERT_EQ(::kill(::getpid(), c.signal_number == SIGINT ? SIGTERM : SIGINT), 0);
        EXPECT_EQ(requests.wait_for(0ms), c.exit_status);
    }
}

TEST(StopRequests, WaitingWithoutARequestTakesTheWholeTime)
{
    StopRequests requests;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(requests.wait_for(100ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST(StopRequests, TheSignalsAreBlockedOnlyWhileTheObjectLives)
{
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    {
        StopRequests requests;
        sigset_t during;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &during);
        EXPECT_TRUE(sigismember(&during, SIGINT));
        EXPECT_TRUE(sigismember(&during, SIGTERM));
        // A request left unread goes with the object instead of reaching the restored mask.
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_EQ(requests.wait_for(10s), 143);
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    }
    sigset_t after;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
    EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}

}  // namespace
}  // namespace bkf::platform
