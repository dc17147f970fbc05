/*
 * Copies the access and modification times between two paths through short-lived handles, and
 * reads a modification time as one number. The source is closed before the target is opened, so
 * the two are never held together. Failures while copying are thrown as filesystem_error with the
 * system's code, while a failed stamp is just nullopt.
 */
#include <windows.h>

#include <system_error>

#include "platform/file_times.h"

namespace bkf::platform {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD error)
{
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

// FILE_FLAG_BACKUP_SEMANTICS lets the same call open folders.
HANDLE open_for(const std::filesystem::path& path, DWORD access)
{
    // Sharing reads, writes and deletion keeps this handle from blocking other programs that use
    // the file meanwhile.
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to)
{
    FILETIME access{};
    FILETIME write{};
    // Access to the attributes is enough for the times; the content is not opened for reading.
    HANDLE source = open_for(from, FILE_READ_ATTRIBUTES);
    if (source == INVALID_HANDLE_VALUE) {
        fail("cannot read the times of", from, ::GetLastError());
    }
    // The error is taken before CloseHandle, which may change it.
    const BOOL read = ::GetFileTime(source, nullptr, &access, &write);
    const DWORD read_error = read ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(source);
    if (!read) {
        fail("cannot read the times of", from, read_error);
    }
    HANDLE target = open_for(to, FILE_WRITE_ATTRIBUTES);
    if (target == INVALID_HANDLE_VALUE) {
        fail("cannot set the times of", to, ::GetLastError());
    }
    // The null pointer leaves the target's creation time as it is.
    const BOOL written = ::SetFileTime(target, nullptr, &access, &write);
    const DWORD write_error = written ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(target);
    if (!written) {
        fail("cannot set the times of", to, write_error);
    }
}

std::optional<std::int64_t> modification_stamp(const std::filesystem::path& path)
{
    // Not std::filesystem::last_write_time: MinGW's gives whole seconds, so a file rewritten within
    // the same second at the same size would look unchanged.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                     data.ftLastWriteTime.dwLowDateTime);
}

}  // namespace bkf::platform
