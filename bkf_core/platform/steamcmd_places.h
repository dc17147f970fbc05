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

// Whether a SteamCMD found at `place` (one of steamcmd_user_places) may be copied and run: on
// Windows only when the current user or the administrators own the folder and its steamcmd.exe
// (any account can make C:\steamcmd and put a program there); on Linux the places lie in the
// user's own home folder, and are.
bool steamcmd_place_trusted(const std::filesystem::path& place);

}  // namespace bkf::platform
