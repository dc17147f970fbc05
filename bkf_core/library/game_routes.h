// Per-game output routes: the root that holds a game's folder, kept under the game's route key in
// config/game_routes.json. A game's route is stored after each successful download and when the
// user sends the game elsewhere, so a downloaded game keeps its root when the default changes.
//
// Route keys: "app:" + the trimmed app id when there is one, else "name:" + normalise_game_name.
//
// The manager keeps one GameRoutes value (its field `game_routes`). Every function below whose name
// ends in `_locked`, and resolve_game_output_root / remember_game_output_root when they are handed
// the manager's map, must be called with the manager's lock (`sessions_lock`) held: they read and
// change the map and write the routes file, and the lock keeps writes from interleaving.
// load_game_routes runs while the manager is constructed and takes no lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace bkf {

// One game's route. Texts are trimmed; root_path is normalised and never empty once stored.
struct GameRoute {
    std::string app_id;
    std::string app_name;
    std::string root_path;

    bool operator==(const GameRoute&) const = default;
};

// {"appId": ..., "appName": ..., "rootPath": ...} in this order.
nlohmann::ordered_json to_json(const GameRoute& route);

// The route map: route key to route, in the order keys were first stored (loaded ones in file
// order). Storing under a key that exists keeps its place.
class GameRoutes {
public:
    using Entry = std::pair<std::string, GameRoute>;

    const GameRoute* find(std::string_view key) const;
    void store(const std::string& key, GameRoute route);
    // True when the key was there.
    bool erase(std::string_view key);

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    bool operator==(const GameRoutes&) const = default;

private:
    std::vector<Entry> entries_;
};

// safe_name of the name with the fallback "game", then Unicode full case folding; never empty.
// "Half-Life 2: Deathmatch" gives "half-life 2 deathmatch", "Straße" gives "strasse".
std::string normalise_game_name(std::string_view app_name);

// "app:" + trimmed app id, or "" when the trimmed app id is empty.
std::string game_app_route_key(std::string_view app_id);
// "name:" + normalise_game_name(app_name).
std::string game_name_route_key(std::string_view app_name);

// writable root / "config" / "game_routes.json".
std::filesystem::path game_routes_settings_path(const std::filesystem::path& writable_root);

// The saved routes; a missing or broken file gives none, routes without a root are dropped. A file
// whose object has no "routes" member is itself taken as the map of routes.
GameRoutes load_game_routes(const std::filesystem::path& writable_root);
// Writes {"routes": {key: route, ...}}, trimmed, leaving out routes without a root; creates the
// config folder. Errors pass to the caller.
void save_game_routes(const std::filesystem::path& writable_root, const GameRoutes& routes);

// Saves the routes (manager's lock held).
void _write_game_routes_locked(const GameRoutes& game_routes, const std::filesystem::path& writable_root);

// A copy of the game's route, or nullopt. A route found under the name key while the game has an
// app id moves to the app key (taking the given app id and, when not empty, the given name) and
// the routes file is rewritten. Manager's lock held.
std::optional<GameRoute> _find_game_route_locked(GameRoutes& game_routes,
                                                 const std::filesystem::path& writable_root,
                                                 std::string_view app_id, std::string_view app_name);

// Normalises and creates the root, checks that it can be written, stores it as the game's route
// (under the app key, removing any name-key route, or under the name key) and saves the routes.
// Throws OsError whose text is the normalised root when it cannot be created or written (nothing
// is stored then); errors writing the file pass to the caller. Manager's lock held.
GameRoute _store_game_route_locked(GameRoutes& game_routes, const std::filesystem::path& writable_root,
                                   std::string_view app_id, std::string_view app_name,
                                   const std::filesystem::path& root_path);

// The game's root: the normalised root of its route, or the default output root when it has none.
// The manager's method takes its lock and passes its map and `public_output_root`.
std::filesystem::path resolve_game_output_root(GameRoutes& game_routes,
                                               const std::filesystem::path& writable_root,
                                               const std::filesystem::path& public_output_root,
                                               std::string_view app_id, std::string_view app_name);

// _store_game_route_locked under another name, for the pipeline after a successful download. The
// manager's method takes its lock around the call.
GameRoute remember_game_output_root(GameRoutes& game_routes, const std::filesystem::path& writable_root,
                                    std::string_view app_id, std::string_view app_name,
                                    const std::filesystem::path& root_path);

}  // namespace bkf
