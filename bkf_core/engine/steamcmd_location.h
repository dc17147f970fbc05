// Where the SteamCMD files that the runtime folder is filled from come from, looked for in order:
// the folder BKF_STEAMCMD_DIR names; the shipped `steam_runtime` folder; the SteamCMD this program
// fetched earlier (`steamcmd` in the per-user folder); the places users already keep one.
#pragma once

#include <filesystem>
#include <string_view>

namespace bkf {

enum class SteamcmdOrigin {
    configured,  // BKF_STEAMCMD_DIR (chosen even when it holds no SteamCMD: the user asked for it)
    shipped,     // resources/steam_runtime
    fetched,     // the per-user folder's steamcmd, fetched by this program
    user_place,  // a SteamCMD the user already had
    runtime,     // none of those, but the runtime folder holds a SteamCMD of its own
    none,        // nowhere: SteamCMD has to be fetched
};

struct SteamcmdSource {
    SteamcmdOrigin origin = SteamcmdOrigin::none;
    std::filesystem::path folder;  // empty for `none`
};

// "configured", "shipped", "fetched", "user", "runtime", "none": the diagnostics' name.
std::string_view steamcmd_origin_name(SteamcmdOrigin origin);

// The folder the program fetches SteamCMD into: per_user_root() / "steamcmd".
std::filesystem::path fetched_steamcmd_dir();

// True when the folder holds the SteamCMD program (steamcmd.sh, steamcmd.exe) as a file.
bool holds_steamcmd(const std::filesystem::path& folder);

// The first source in the order above; the runtime folder counts only when no other source holds
// SteamCMD. Only looks, changes nothing.
SteamcmdSource find_steamcmd(const std::filesystem::path& runtime_dir);

}  // namespace bkf
