// The game library as the window shows it: the index reconciled with the folders that really
// exist, plus the game folders found by scanning every output root.
//
// The manager's list_game_entries is:
//     GameFolderCounts counts;
//     { lock sessions_lock;
//       copy public_output_root, game_routes and library_index; build the FoldersInUse of its
//       active download; }
//     reconcile_library_index(index copy, root copy, routes copy, in_use, &counts);
//     { lock sessions_lock;
//       when the index changed and nothing changed the manager's index meanwhile, store the
//       reconciled copy and write it; }
//     return list_game_entries(root copy, routes copy, reconciled copy, in_use, &counts);
// so no walk of the disk runs under the lock: only the copies and the store.
// The counts carry what the reconciliation measured to the rest of the same listing, so each game
// folder is walked once per listing rather than up to four times.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/folders_in_use.h"
#include "library/game_entry.h"
#include "library/game_routes.h"

namespace bkf {

// Item counts of game folders measured during one listing, by path_compare_key of the normalised
// game folder. Only valid for the listing that measured them.
using GameFolderCounts = std::unordered_map<std::string, int>;

// The output roots of the library: the normalised default root and the normalised roots of the
// routes, each once, in the order of their lower-cased text. A root that cannot be normalised is
// left out.
std::vector<std::filesystem::path> library_output_roots(const std::filesystem::path& public_output_root,
                                                        const GameRoutes& game_routes);

// Brings the index in line with the disk: cleans up every indexed game folder, drops records whose
// folder has no items left and items whose folder is gone or empty, and saves the index when it
// changed (errors writing it pass to the caller). Returns whether it changed. With `counts`, records
// the item count of every game folder it cleaned up. The caller holds the manager's lock.
//
// What an index names is never followed out of the output area: an item whose folderName is not a
// plain folder name (empty, ".", "..", or with a separator or a root) is dropped, and so is a game
// whose gameFolderPath does not lie below one of the library's output roots (library_output_roots
// of the default root and the routes), without looking at either folder.
bool _reconcile_library_index_locked(nlohmann::ordered_json& library_index,
                                     const std::filesystem::path& writable_root,
                                     const std::filesystem::path& public_output_root,
                                     const GameRoutes& game_routes, const FoldersInUse& in_use,
                                     GameFolderCounts* counts = nullptr);

// The same reconciliation of an index in memory (a copy of the manager's), without saving it:
// returns whether it changed. Takes no lock; the caller stores the result under it.
bool reconcile_library_index(nlohmann::ordered_json& library_index,
                             const std::filesystem::path& public_output_root, const GameRoutes& game_routes,
                             const FoldersInUse& in_use, GameFolderCounts* counts = nullptr);

// The game entries, sorted by lower-cased name (ties keep their order): first the index's games
// (their folders cleaned up and counted; a game folder outside the output roots is skipped), then
// every game folder found directly under the default root and the routes' roots, merged with an
// entry of the same app id or name. Folders that only the scan finds are never changed. Takes no lock; pass
// copies of the manager's state taken under it, with the index already reconciled. A game folder found in
// `counts` is not walked again.
std::vector<GameEntry> list_game_entries(const std::filesystem::path& public_output_root,
                                         const GameRoutes& game_routes,
                                         const nlohmann::ordered_json& library_index,
                                         const FoldersInUse& in_use, GameFolderCounts* counts = nullptr);

}  // namespace bkf
