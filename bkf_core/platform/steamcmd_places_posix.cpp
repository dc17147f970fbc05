/*
 * Builds the candidate list from the home folder and accepts each place without a check; an
 * OsError from home_folder() becomes an empty list instead of reaching the caller.
 */
#include "platform/steamcmd_places.h"

#include "platform/home_folder.h"
#include "text/os_error.h"

namespace bkf::platform {

std::vector<std::filesystem::path> steamcmd_user_places()
{
    std::filesystem::path home;
    try {
        home = home_folder();
    } catch (const OsError&) {
        return {};
    }
    return {home / ".steam" / "steamcmd", home / ".local" / "share" / "Steam" / "steamcmd", home / "steamcmd",
            home / "Steam"};
}

bool steamcmd_place_trusted(const std::filesystem::path&)
{
    return true;
}

}  // namespace bkf::platform
