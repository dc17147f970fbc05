// The lock is flock(LOCK_EX | LOCK_NB) on a descriptor opened with O_CLOEXEC, so SteamCMD and any
// other child never inherit it (and never keep it after this program has ended). flock locks
// belong to the open file description: a second open of the file, even in this process, is refused.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf::platform {

std::optional<InstanceLock> InstanceLock::try_acquire(const std::filesystem::path& lock_file)
{
    int fd = -1;
    do {
        fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw OsError("Could not open " + path_to_utf8(lock_file) + ": " + std::strerror(errno));
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return std::nullopt;
        }
        throw OsError("Could not lock " + path_to_utf8(lock_file) + ": " + std::strerror(error));
    }
    return InstanceLock(fd);
}

void InstanceLock::release() noexcept
{
    if (handle_ >= 0) {
        // Closing the only descriptor of the open file description drops the lock.
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

}  // namespace bkf::platform
