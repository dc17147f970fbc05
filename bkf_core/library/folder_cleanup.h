// Cleaning up the output area: a folder holds content when somewhere below it there is a file
// whose name is not ignorable (or a folder that cannot be listed); what holds nothing else is
// removed. Sub-folders are looked into through junctions and symbolic links, but nothing behind a
// link is ever removed or changed: a link whose target holds no content is removed as a link, and
// one that leads back to a folder the walk is already inside, or cannot be followed, counts as
// content and is left in place. Folders of a download in progress (FoldersInUse) are never changed.
//
// None of these functions takes a lock; only _cleanup_output_parent's `forget_game` callback
// takes the manager's lock, so its caller must not hold a session's lock.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/folders_in_use.h"

namespace bkf {

// File names that never count as content, compared after Unicode full case folding. Scratch files
// (is_scratch_file_name) never count either.
inline constexpr std::array<std::string_view, 5> IGNORABLE_EMPTY_MARKERS = {
    ".bkf-game.json", ".bkf-item.json", "thumbs.db", "desktop.ini", ".ds_store"};

// Folder names that the scan of an output root skips, compared after Unicode full case folding.
inline constexpr std::array<std::string_view, 18> INTERNAL_OUTPUT_FOLDER_NAMES = {
    "package",  "bin",       "siteserverui", "downloads",    "installer_languages",
    "icon",     "public",    "__pycache__",  "node_modules", "depotcache",
    "config",   "logs",      "build",        "appcache",     "output",
    "userdata", "steamapps", "dist"};

// True for the names in IGNORABLE_EMPTY_MARKERS and for scratch files (is_scratch_file_name).
bool is_ignorable_file_name(std::string_view file_name);
// True for what an interrupted write leaves behind: the temporary file of a settings or marker
// write (".NAME.json.tmp-HEX", storage/settings_file.h) and the direct download's
// ".bkf-download-FILEID-XXXXXXXX" and ".bkf-old-FILEID-XXXXXXXX".
bool is_scratch_file_name(std::string_view file_name);
bool is_internal_output_folder_name(std::string_view folder_name);

// True when the path holds content. Removes what is empty below it: empty sub-folders, and the
// ignorable files of a folder that holds nothing else; with remove_root, the path itself too when
// it turns out empty. An ignorable file at the path is deleted. A folder in use is examined but not
// changed.
bool _prune_empty_folder(const std::filesystem::path& path, bool remove_root = true,
                         const FoldersInUse& in_use = {});

// The number of the game folder's direct sub-folders that hold content, after removing the empty
// ones; a game folder left with nothing but ignorable files is removed (unless it is in use).
// 0 when the folder is missing, not a folder or cannot be listed.
int _cleanup_game_folder(const std::filesystem::path& game_folder, const FoldersInUse& in_use = {});
int _count_child_items(const std::filesystem::path& game_folder, const FoldersInUse& in_use = {});
// _cleanup_game_folder that also appends the names of the sub-folders it counted.
int cleanup_game_folder_items(const std::filesystem::path& game_folder, const FoldersInUse& in_use,
                              std::vector<std::string>* content_folders);

// True when the path holds content by the same rule, changing nothing.
bool holds_content(const std::filesystem::path& path);
// The item count by the same rule, changing nothing; 0 when the folder cannot be listed.
int count_child_items_read_only(const std::filesystem::path& game_folder);

// Called with the game marker's app id and the game's name (the marker's appName, else the game
// folder's name) when a game folder has no items left. The manager's callback takes its lock and
// runs _remove_library_game_locked.
using ForgetLibraryGame = std::function<void(const std::string& app_id, const std::string& app_name)>;

// After an item folder was given up: cleans up its game folder (the item folder's parent) and
// forgets the game when no items are left. Never fails. `in_use` holds the downloads in progress
// other than the one whose item folder this is.
void _cleanup_output_parent(const std::filesystem::path& item_folder, const FoldersInUse& in_use,
                            const ForgetLibraryGame& forget_game);

}  // namespace bkf
