// The lock that keeps a data folder to one program: refused while held (also to another open of
// the file in the same process), free again after release and after its holder was killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instance_lock.h"
#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf::platform {
namespace {

using namespace std::chrono_literals;

class InstanceLockTest : public test::SandboxTest {
protected:
    std::filesystem::path lock_file = sandbox / "brackenfold.lock";
};

TEST_F(InstanceLockTest, IsRefusedWhileHeldAndFreeAfterRelease)
{
    std::optional<InstanceLock> first = InstanceLock::try_acquire(lock_file);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::filesystem::exists(lock_file));
    // A second open of the file is a holder of its own, even in this process.
    EXPECT_FALSE(InstanceLock::try_acquire(lock_file).has_value());

    // Moving the lock keeps it held; only its last owner's end releases it.
    InstanceLock moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(InstanceLock::try_acquire(lock_file).has_value());
    {
        InstanceLock gone = std::move(moved);
    }
    EXPECT_TRUE(InstanceLock::try_acquire(lock_file).has_value());
    // The file stays; taking the lock again does not need it to be new.
    EXPECT_TRUE(std::filesystem::exists(lock_file));
    EXPECT_TRUE(InstanceLock::try_acquire(lock_file).has_value());
}

TEST_F(InstanceLockTest, AHolderThatWasKilledLeavesNoLockBehind)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The holder takes the lock, says so and waits to be killed.
        ::close(ready[0]);
        const std::optional<InstanceLock> lock = InstanceLock::try_acquire(lock_file);
        const bool held = lock.has_value();
        const char answer = held ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1 || !held) {
            ::_exit(1);
        }
        while (true) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');
    EXPECT_FALSE(InstanceLock::try_acquire(lock_file).has_value());

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(InstanceLock::try_acquire(lock_file).has_value());
}

TEST_F(InstanceLockTest, AFileThatCannotBeOpenedIsAnOsError)
{
    EXPECT_THROW(InstanceLock::try_acquire(sandbox / "missing-folder" / "brackenfold.lock"), OsError);
}

}  // namespace
}  // namespace bkf::platform
