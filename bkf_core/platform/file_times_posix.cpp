/*
 * Copies the access and modification times from one path to another, and reads a modification time
 * as a single number for comparison.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/file_times.h"

namespace bkf::platform {

void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to)
{
    struct stat info {};
    if (::stat(from.c_str(), &info) != 0) {
        throw std::filesystem::filesystem_error("cannot read the times of", from,
                                                std::error_code(errno, std::generic_category()));
    }
    // utimensat expects this order: access time first, then modification time.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
        throw std::filesystem::filesystem_error("cannot set the times of", to,
                                                std::error_code(errno, std::generic_category()));
    }
}

std::optional<std::int64_t> modification_stamp(const std::filesystem::path& path)
{
    std::error_code ec;
    // The overload with an error code does not throw, so a missing file ends as nullopt.
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    // Counted from the file clock's own epoch, so the number may be negative.
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
}

}  // namespace bkf::platform
