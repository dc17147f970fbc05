/*
 * Builds the key from stat, which follows links. The colon keeps device 1 with inode 23 apart from
 * device 12 with inode 3.
 */
#include "platform/folder_identity.h"

#include <sys/stat.h>

#include <string>

namespace bkf::platform {

std::optional<std::string> folder_identity(const std::filesystem::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

}  // namespace bkf::platform
