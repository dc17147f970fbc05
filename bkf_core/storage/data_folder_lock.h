// One Brackenfold per data folder. Two programs on one data folder would each rewrite the settings
// files from their own copy in memory (losing the other's library entries) and run two SteamCMDs
// in one runtime folder, so the program locks its folders before it reads or prepares anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/instance_lock.h"

namespace bkf {

// The lock file's name in each locked folder.
inline constexpr std::string_view INSTANCE_LOCK_FILE_NAME = "brackenfold.lock";

// The sentence for a start refused because another Brackenfold holds the data folder, in English:
// the lock is taken before the language file is read. Once the texts are loaded, the text
// `anotherInstanceRunning` says it in the user's language.
inline constexpr std::string_view ANOTHER_INSTANCE_RUNNING_TEXT =
    "Brackenfold is already running with this data folder. Close the other Brackenfold first, then try "
    "again.";

// Locks the per-user folder, which holds the SteamCMD runtime folder and (in an installed program)
// the data root, and the data root as well when it lies elsewhere (development mode). Creates the
// folders when missing. Returns nothing when another Brackenfold holds one of them; the locks last
// as long as the returned value. OS errors pass to the caller.
std::optional<std::vector<platform::InstanceLock>> lock_data_folders();

}  // namespace bkf
