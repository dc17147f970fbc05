/*
 * Finds the user's home folder from HOME first and the password database second, and throws
 * OsError when neither gives a non-empty path.
 */
#include "platform/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "text/os_error.h"

namespace bkf::platform {

std::filesystem::path home_folder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    // sysconf returns -1 when the system sets no limit; the lookup then gets 16384 bytes for the
    // strings entry points to.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    throw OsError("The home folder is not known.");
}

}  // namespace bkf::platform
