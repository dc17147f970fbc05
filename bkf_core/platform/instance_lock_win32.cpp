// The lock is LockFileEx (exclusive, fail at once) on the first byte of the file, opened without
// inheritance so SteamCMD never holds it. Locks belong to the handle: a second open of the file,
// even in this process, is refused. Windows releases them when the handle closes or the process
// ends.
#include "platform/instance_lock.h"

#include "platform/win32_text.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf::platform {

namespace {

HANDLE as_handle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::optional<InstanceLock> InstanceLock::try_acquire(const std::filesystem::path& lock_file)
{
    // Shared read and write so that a second program can open the file and ask for the lock.
    HANDLE file =
        ::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw OsError("Could not open " + path_to_utf8(lock_file) + ": " +
                      system_error_text(::GetLastError()));
    }
    OVERLAPPED at_start{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at_start)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            return std::nullopt;
        }
        throw OsError("Could not lock " + path_to_utf8(lock_file) + ": " + system_error_text(error));
    }
    return InstanceLock(reinterpret_cast<std::intptr_t>(file));
}

void InstanceLock::release() noexcept
{
    if (handle_ != -1) {
        // Closing the handle releases its lock.
        ::CloseHandle(as_handle(handle_));
        handle_ = -1;
    }
}

}  // namespace bkf::platform
