#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tree_size.h"

namespace bkf::platform {

namespace {

// Walks the folder open at `fd` (taking ownership of it). Names are looked up relative to the open
// folder, so no path is built or resolved again per entry. With `first_byte` the walk ends at the
// first file that holds a byte.
std::uint64_t walk(int fd, bool first_byte)
{
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return 0;
    }
    std::uint64_t total = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        unsigned char type = entry->d_type;
        struct stat info {};
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(info.st_mode)   ? DT_DIR
                   : S_ISLNK(info.st_mode) ? DT_LNK
                   : S_ISREG(info.st_mode) ? DT_REG
                                           : 0;
            if (type == DT_REG) {
                total += static_cast<std::uint64_t>(info.st_size);
                if (first_byte && total > 0) {
                    break;
                }
                continue;
            }
        }
        if (type == DT_DIR) {
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                total += walk(child, first_byte);
            }
        } else if (type == DT_LNK) {
            // A link to a file counts with its target's size; a link to a folder is not entered.
            if (::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
                total += static_cast<std::uint64_t>(info.st_size);
            }
        }
        if (first_byte && total > 0) {
            break;
        }
    }
    ::closedir(listing);
    return total;
}

}  // namespace

std::uint64_t tree_size(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : walk(fd, false);
}

bool tree_holds_bytes(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 && walk(fd, true) > 0;
}

}  // namespace bkf::platform
