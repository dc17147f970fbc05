// SteamCMD's per-user runtime folder: filling it from the shipped (or configured) SteamCMD files,
// the named paths of one download, the login arguments, and the clean-ups between attempts.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/steamcmd_location.h"

namespace bkf {

class DownloadSession;

// The Steam account a download runs with. The password and the code live in memory only.
struct SteamAccountProfile {
    std::string username;
    std::string password;
    std::string guard_code;
};

// The named paths of one download, in the runtime folder and in the output area.
struct RuntimePaths {
    std::filesystem::path steamcmd;
    std::filesystem::path downloads_root;
    std::filesystem::path runtime_download_app_root;
    std::filesystem::path runtime_download_item_root;
    std::filesystem::path runtime_content_root;
    std::filesystem::path appworkshop_manifest;
    std::filesystem::path content_log;
    std::filesystem::path workshop_log;
    std::filesystem::path game_root;
    std::filesystem::path output_folder;  // the item folder
};

// The SteamCMD program's file name in the runtime folder (steamcmd.exe, steamcmd.sh).
std::string_view steamcmd_executable_name();

// No SteamCMD to fill the runtime folder from. `can_fetch`: none was found anywhere, so fetching
// Valve's SteamCMD helps (false when BKF_STEAMCMD_DIR names a folder without one).
class SteamcmdMissingError : public std::runtime_error {
public:
    SteamcmdMissingError(const std::string& text, bool can_fetch)
        : std::runtime_error(text), can_fetch_(can_fetch)
    {
    }
    bool can_fetch() const { return can_fetch_; }

private:
    bool can_fetch_;
};

// Creates the runtime folder and copies in the SteamCMD files and folders it lacks from the source
// find_steamcmd chooses; nothing that is already there is overwritten. Each folder and file is
// copied under a scratch name and renamed into place, the program last, so a copy cut short never
// leaves a runtime folder that looks complete. Returns the source used. Throws
// SteamcmdMissingError with steamcmd_missing_text when neither the source nor the runtime folder
// holds the SteamCMD program (other missing sources are skipped). Other errors pass to the caller.
SteamcmdSource prepare_runtime(const std::filesystem::path& runtime_dir);

// The English sentence for a SteamCMD that is missing: `steamCmdMissing` with the configured
// folder, `steamCmdNotFound` when it was looked for everywhere.
std::string steamcmd_missing_text(const SteamcmdSource& source);

// Folder names in the output area, both made safe for the file system.
std::string game_folder_name(std::string_view app_id, std::string_view app_name);
std::string item_folder_name(std::string_view file_id, std::string_view title);

// The paths of an item's download. `game_root` is the game's output root (its route or the default).
RuntimePaths make_runtime_paths(const std::filesystem::path& runtime_root, std::string_view app_id,
                                std::string_view app_name, std::string_view file_id, std::string_view title,
                                const std::filesystem::path& game_root);

// "+login anonymous", or the account's arguments: an optional "+set_steam_guard_code CODE", then
// "+login NAME" when a password is held (SteamCMD asks for it on its console unless it has cached
// credentials, and the run's readers type it there), or "+@NoPromptForPassword 1 +login NAME".
std::vector<std::string> build_login_arguments(const std::optional<SteamAccountProfile>& profile);

// Whether a clean-up keeps what SteamCMD left of the item in its downloads folder, for a run that
// carries on from there.
enum class PartialDownload { remove, keep };

// Removes the item's traces from the runtime folder: its download and content folders (a link
// goes as a link), the game's Workshop manifest and the game's patch-state files. With
// PartialDownload::keep the item's download folder and its own patch-state file stay; the
// patch-state file of `spared_item` (another item's kept partial download) stays too.
void clear_runtime_workshop_state(const RuntimePaths& paths, std::string_view app_id,
                                  PartialDownload partial = PartialDownload::remove,
                                  std::string_view spared_item = {});

// Sets both log offsets of the session to the logs' current sizes (0 for a missing log).
void skip_existing_log_lines(DownloadSession& session, const RuntimePaths& paths);

// A more thorough reset between two attempts: the item's traces, empty appcache and depotcache,
// the runtime prepared again, and the logs read on from their current ends. `starting_message` is
// the phase message shown meanwhile.
void restart_steamcmd_runtime(DownloadSession& session, const RuntimePaths& paths,
                              const std::filesystem::path& runtime_root, const std::string& starting_message,
                              PartialDownload partial = PartialDownload::remove);

}  // namespace bkf
