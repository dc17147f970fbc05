#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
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
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) {
        throw std::filesystem::filesystem_error("cannot set the times of", to,
                                                std::error_code(errno, std::generic_category()));
    }
}

}  // namespace bkf::platform
