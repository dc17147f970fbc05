// The current user's home folder, for "~" in paths and the fallback download folder.
#pragma once

#include <filesystem>

namespace bkf::platform {

// $HOME, else the password database's entry on POSIX systems; the profile folder on Windows.
// Throws OsError when the system cannot tell.
std::filesystem::path home_folder();

}  // namespace bkf::platform
