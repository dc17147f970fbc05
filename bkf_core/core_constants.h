// Constants that several parts of the core share: the title every request and message box
// carries, the Steam API time limit and the SteamCMD files copied into the runtime folder. The
// names the library's clean-up and scan treat specially live in library/folder_cleanup.h.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "app_info.h"

namespace bkf {

// Window title, title of error boxes and the User-Agent of every HTTP request.
inline constexpr std::string_view APP_TITLE = APP_NAME;

// Time limit of the Steam API calls, for connecting and for each wait for data.
inline constexpr std::chrono::seconds STEAM_API_TIMEOUT{20};

// The SteamCMD files and folders copied from the shipped runtime into the runtime folder, in
// copy order. They differ per platform (steamcmd.exe and its DLLs on Windows, steamcmd.sh and
// its linux32/linux64 folders elsewhere), so each platform's list lives in its own source.
extern const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_FILES;
extern const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_DIRS;

// The name of Valve's SteamCMD archive for this platform (steamcmd.zip, steamcmd_linux.tar.gz).
extern const std::string_view STEAMCMD_ARCHIVE_NAME;

}  // namespace bkf
