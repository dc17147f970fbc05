// The folders where people usually already have a SteamCMD of their own, in the order they are
// looked at.
#pragma once

#include <filesystem>
#include <vector>

namespace bkf::platform {

// On Linux, in the home folder: .steam/steamcmd (where Debian's and Ubuntu's steamcmd package
// installs it), .local/share/Steam/steamcmd, steamcmd, Steam; none when the home folder is not
// known. On Windows: C:\steamcmd.
std::vector<std::filesystem::path> steamcmd_user_places();

}  // namespace bkf::platform
