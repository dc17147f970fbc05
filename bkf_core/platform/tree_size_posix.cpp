#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/tree_size.h"

namespace bkf::platform {

namespace {

void count_file(const struct stat& info, TreeMeasure& total)
{
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // st_blocks counts 512-byte units on every file system Linux has.
    const auto allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
    total.bytes += size;
    total.filled += std::min(size, allocated);
    ++total.files;
}

// Walks the folder open at `fd` (taking ownership of it), adding to `total`. Names are looked up
// relative to the open folder, so no path is built or resolved again per entry. With `first_byte`
// the walk ends at the first file that holds a byte.
void walk(int fd, bool first_byte, TreeMeasure& total)
{
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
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
                count_file(info, total);
                if (first_byte && total.bytes > 0) {
                    break;
                }
                continue;
            }
        }
        if (type == DT_DIR) {
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                walk(child, first_byte, total);
            }
        } else if (type == DT_LNK) {
            // A link to a file counts with its target's size; a link to a folder is not entered.
            if (::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
                count_file(info, total);
            }
        }
        if (first_byte && total.bytes > 0) {
            break;
        }
    }
    ::closedir(listing);
}

TreeMeasure measure(const std::filesystem::path& folder, bool first_byte)
{
    TreeMeasure total;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        walk(fd, first_byte, total);
    }
    return total;
}

}  // namespace

std::uint64_t tree_size(const std::filesystem::path& folder)
{
    return measure(folder, false).bytes;
}

TreeMeasure tree_measure(const std::filesystem::path& folder)
{
    return measure(folder, false);
}

bool tree_holds_bytes(const std::filesystem::path& folder)
{
    return measure(folder, true).bytes > 0;
}

}  // namespace bkf::platform
