// Constants that several parts of the core share: the title every request and message box
// carries, the Steam API time limit, the names the library scan treats specially and the
// SteamCMD files copied into the runtime folder.
#pragma once

#include <array>
#include <chrono>
#include <span>
#include <string_view>

#include "app_info.h"

namespace bkf {

// Window title, title of error boxes and the User-Agent of every HTTP request.
inline constexpr std::string_view APP_TITLE = APP_NAME;

// Time limit of the Steam API calls, for connecting and for each wait for data.
inline constexpr std::chrono::seconds STEAM_API_TIMEOUT{20};

// File names that never count as content of a folder (compared after Unicode case folding).
inline constexpr std::array<std::string_view, 5> IGNORABLE_EMPTY_MARKERS = {
    ".bkf-game.json", ".bkf-item.json", "thumbs.db", "desktop.ini", ".ds_store",
};

// Folder names the scan of an output root skips (compared after Unicode case folding).
inline constexpr std::array<std::string_view, 18> INTERNAL_OUTPUT_FOLDER_NAMES = {
    "package",  "bin",       "siteserverui", "downloads",    "installer_languages",
    "icon",     "public",    "__pycache__",  "node_modules", "depotcache",
    "config",   "logs",      "build",        "appcache",     "output",
    "userdata", "steamapps", "dist",
};

// The SteamCMD files and folders copied from the shipped runtime into the runtime folder, in
// copy order. They differ per platform (steamcmd.exe and its DLLs on Windows, steamcmd.sh and
// its linux32/linux64 folders elsewhere), so each platform's list lives in its own source.
extern const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_FILES;
extern const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_DIRS;

}  // namespace bkf
