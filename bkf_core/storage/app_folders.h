// The program's folders: the read-only resource folder, the data root with its settings, the
// per-user SteamCMD runtime folder; the write probe; and the Steam account file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bkf {

// How this program was started: packaged (its resources lie beside the executable in `resources/`,
// or it is installed and they lie in `share/brackenfold` of its installation) or development
// (resources only in the source tree).
struct AppLayout {
    bool frozen = false;
    std::filesystem::path resource_root;
    std::filesystem::path install_dir;
    // Installed (`bin/brackenfold`, `libexec/brackenfold/brackenfold-window`, `share/brackenfold`):
    // the install folder belongs to the system and is never written, even when it could be.
    bool installed = false;
};

// The layout for an executable at the given path (tests pass any path; the program its own):
// `resources/` beside it, else the installation's `share/brackenfold` seen from `bin/` or from
// `libexec/brackenfold/`, else development mode with the source tree's resource folder and the
// core's source folder.
AppLayout detect_app_layout(const std::filesystem::path& executable_path);

// The layout of the running program, found once.
const AppLayout& current_app_layout();

bool is_frozen();
std::filesystem::path resource_root();
std::filesystem::path install_dir();

// True when a file can be written in the folder; creates the folder (and keeps it) when missing.
// Never throws.
bool can_write_to(const std::filesystem::path& folder);

// The per-user folder "Brackenfold" in LOCALAPPDATA (when set), else in the platform's per-user
// data folder. Creates nothing.
std::filesystem::path per_user_root();

// The data root for a layout: the per-user folder when packaged; in development the install folder
// when writable, else the per-user folder. Creates it; OS errors pass to the caller.
std::filesystem::path app_data_root(const AppLayout& layout);
std::filesystem::path app_data_root();

// The SteamCMD runtime folder, per_user_root() / "runtime", created when missing.
std::filesystem::path internal_root();

// root / "config", and the settings files in it.
std::filesystem::path config_dir(const std::filesystem::path& root);
std::filesystem::path settings_file_path(const std::filesystem::path& root, std::string_view file_name);
std::filesystem::path steam_account_settings_path(const std::filesystem::path& root);

struct SteamAccount {
    std::string username;
};

// The saved account name, trimmed; empty when the file is absent or broken.
SteamAccount load_steam_account(const std::filesystem::path& root);
// Trims the name, writes the account file and returns the record. Errors pass to the caller.
SteamAccount save_steam_account(const std::filesystem::path& root, std::string_view username);
// Deletes the account file; a missing file is no error.
void clear_steam_account(const std::filesystem::path& root);

}  // namespace bkf
