// The parts of the instance lock that do not depend on the system: moving and releasing on
// destruction. Taking and releasing the lock itself are in the _posix and _win32 files.
#include "platform/instance_lock.h"

#include <utility>

namespace bkf::platform {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    release();
}

}  // namespace bkf::platform
