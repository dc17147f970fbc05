// Sending a game's downloads to another root: the game folder moves, with every item in it, into
// the new root under the game's folder name, and the new root becomes the game's route.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/folders_in_use.h"
#include "library/game_entry.h"
#include "library/game_routes.h"

namespace bkf {

// What a relocation needs of the manager.
struct GameRelocationHooks {
    // The manager's list_game_entries (which takes its lock for the index part).
    std::function<std::vector<GameEntry>()> list_game_entries;
    // Takes the manager's lock and runs _store_game_route_locked with the manager's routes.
    std::function<GameRoute(const std::string& app_id, const std::string& app_name,
                            const std::filesystem::path& root)>
        store_game_route;
    // The downloads in progress, built under the manager's lock.
    std::function<FoldersInUse()> folders_in_use;
};

// Moves the game (found among the listed entries by its game key) into the chosen root and stores
// the route; returns the game's entry afterwards. Nothing moves when the game has no folder, when
// its folder is already the target or when something exists at the target; the route is stored
// all the same. Runs on the window's thread; the move itself runs without any lock.
//
// Throws OsError: the root cannot be created or written (text: the root; nothing happens); a
// download of the game is in progress (text: the game folder or root; nothing happens); the move
// fails (nothing stored); the routes file cannot be written. When a move between volumes copied
// everything but could not remove all of the old folder, the route is stored and the error is
// thrown afterwards: every file is then in the new folder and possibly also in the old one.
GameEntry set_game_output_root(const GameRelocationHooks& hooks, std::string_view game_key,
                               std::string_view app_id, std::string_view app_name,
                               const std::filesystem::path& chosen_path);

// Moves a folder to a path where nothing exists: a rename on the same volume; between volumes a
// copy with file times followed by the removal of the old folder. A failed copy removes what was
// copied, leaves the source whole and throws OsError. Returns an error text when the copy succeeded
// but part of the old folder could not be removed.
std::optional<std::string> move_game_folder(const std::filesystem::path& source,
                                            const std::filesystem::path& target);

// The copy-and-remove half of move_game_folder, used when a rename cannot cross volumes.
std::optional<std::string> move_folder_across_volumes(const std::filesystem::path& source,
                                                      const std::filesystem::path& target);

}  // namespace bkf
