/*
 * Picks the folder to take SteamCMD from by trying places in a fixed order and returning the first
 * that passes. holds_steamcmd is the test for them, except for a folder named by the environment
 * variable, which is returned untested. Nothing is remembered between calls.
 */
#include "engine/steamcmd_location.h"

#include "engine/runtime_folder.h"
#include "platform/known_folders.h"
#include "platform/steamcmd_places.h"
#include "storage/app_folders.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

std::string_view steamcmd_origin_name(SteamcmdOrigin origin)
{
    switch (origin) {
        case SteamcmdOrigin::configured:
            return "configured";
        case SteamcmdOrigin::shipped:
            return "shipped";
        case SteamcmdOrigin::fetched:
            return "fetched";
        case SteamcmdOrigin::user_place:
            return "user";
        case SteamcmdOrigin::runtime:
            return "runtime";
        case SteamcmdOrigin::none:
            break;
    }
    return "none";
}

fs::path fetched_steamcmd_dir()
{
    return per_user_root() / "steamcmd";
}

bool holds_steamcmd(const fs::path& folder)
{
    std::error_code ec;
    // An empty path has to be ruled out first, as joining it would give a bare file name, looked
    // up in the current directory. With the error code, a folder that can't be read counts as
    // false instead of throwing.
    return !folder.empty() && fs::is_regular_file(folder / path_from_utf8(steamcmd_executable_name()), ec);
}

SteamcmdSource find_steamcmd(const fs::path& runtime_dir)
{
    if (auto configured = platform::environment_variable("BKF_STEAMCMD_DIR")) {
        // A value of only whitespace counts as unset, and the search goes on.
        const std::string trimmed = trim_whitespace(*configured);
        if (!trimmed.empty()) {
            return {SteamcmdOrigin::configured, path_from_utf8(trimmed)};
        }
    }
    if (const fs::path shipped = resource_root() / "steam_runtime"; holds_steamcmd(shipped)) {
        return {SteamcmdOrigin::shipped, shipped};
    }
    if (const fs::path fetched = fetched_steamcmd_dir(); holds_steamcmd(fetched)) {
        return {SteamcmdOrigin::fetched, fetched};
    }
    for (const fs::path& place : platform::steamcmd_user_places()) {
        // A place another account could have filled is passed over: the fetch is offered instead.
        if (holds_steamcmd(place) && platform::steamcmd_place_trusted(place)) {
            return {SteamcmdOrigin::user_place, place};
        }
    }
    if (holds_steamcmd(runtime_dir)) {
        return {SteamcmdOrigin::runtime, runtime_dir};
    }
    // The default members say it: origin `none` and an empty folder.
    return {};
}

}  // namespace bkf
