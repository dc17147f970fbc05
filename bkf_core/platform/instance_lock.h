// One running program per data folder: an exclusive lock on a file in that folder, held by the
// operating system (flock on POSIX systems, LockFileEx on Windows). The system drops the lock when
// its holder ends in any way, so a program that was killed never blocks the next start; there is
// no process id to check and nothing to clean up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace bkf::platform {

class InstanceLock {
public:
    // Takes the lock on the file, creating the file (not its folder) when missing. Returns nothing
    // when another holder has it, whether another process or another open of the file in this one.
    // Throws OsError with the system's text when the file cannot be opened or locked otherwise.
    static std::optional<InstanceLock> try_acquire(const std::filesystem::path& lock_file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Releases the lock (the file stays).
    ~InstanceLock();

private:
    explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
    void release() noexcept;

    // The open lock file: a descriptor on POSIX systems, a HANDLE on Windows; -1 when none.
    std::intptr_t handle_ = -1;
};

}  // namespace bkf::platform
