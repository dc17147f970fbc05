/*
 * Keeps each game's output root in an ordered list and mirrors the list in a JSON settings file.
 * _find_game_route_locked tries the app key and then the name key, and may rewrite both map and
 * file, so even resolving a root needs the lock. _store_game_route_locked checks the root before
 * it touches the map, then saves all the routes. remember_game_output_root stands in front of it
 * and skips the work when the stored route is already equal.
 */
#include "library/game_routes.h"

#include <algorithm>
#include <system_error>

#include "library/json_fields.h"
#include "library/normalised_path.h"
#include "storage/app_folders.h"
#include "storage/settings_file.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

nlohmann::ordered_json to_json(const GameRoute& route)
{
    ordered_json record = ordered_json::object();
    record["appId"] = route.app_id;
    record["appName"] = route.app_name;
    record["rootPath"] = route.root_path;
    return record;
}

// The pointer leads into entries_, so a later store or erase can leave it dangling; copy the route
// before changing the map.
const GameRoute* GameRoutes::find(std::string_view key) const
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
}

void GameRoutes::store(const std::string& key, GameRoute route)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.first == key; });
    if (it != entries_.end()) {
        it->second = std::move(route);
    } else {
        entries_.emplace_back(key, std::move(route));
    }
}

bool GameRoutes::erase(std::string_view key)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.first == key; });
    if (it == entries_.end()) {
        return false;
    }
    entries_.erase(it);
    return true;
}

std::string normalise_game_name(std::string_view app_name)
{
    // The fallback makes an empty name and a game called "Game" give the same text, and so the
    // same name key.
    return casefold(safe_name(app_name, "game"));
}

std::string game_app_route_key(std::string_view app_id)
{
    const std::string trimmed = trim_whitespace(app_id);
    // The empty result tells callers that there is no id; a bare "app:" would be one key shared by
    // all games without an id.
    return trimmed.empty() ? std::string() : "app:" + trimmed;
}

std::string game_name_route_key(std::string_view app_name)
{
    return "name:" + normalise_game_name(app_name);
}

fs::path game_routes_settings_path(const fs::path& writable_root)
{
    return config_dir(writable_root) / "game_routes.json";
}

GameRoutes load_game_routes(const fs::path& writable_root)
{
    GameRoutes routes;
    const auto settings = load_settings_object(game_routes_settings_path(writable_root));
    if (!settings) {
        return routes;
    }
    const auto member = settings->find("routes");
    // Both branches refer into settings, which therefore has to outlive the loop. A flat file such
    // as {"app:10": {...}} is read through the second branch.
    const ordered_json& map = member != settings->end() ? *member : *settings;
    if (!map.is_object()) {
        return routes;
    }
    for (const auto& [key, value] : map.items()) {
        if (!value.is_object()) {
            continue;
        }
        GameRoute route{json_member_text(value, "appId"), json_member_text(value, "appName"),
                        json_member_text(value, "rootPath")};
        // The text is already trimmed, so a root of white space alone is dropped too.
        if (route.root_path.empty()) {
            continue;
        }
        // The key is taken as it stands in the file and is not rebuilt from appId or appName.
        routes.store(key, std::move(route));
    }
    return routes;
}

void save_game_routes(const fs::path& writable_root, const GameRoutes& routes)
{
    ordered_json map = ordered_json::object();
    for (const auto& [key, route] : routes.entries()) {
        GameRoute trimmed{trim_whitespace(route.app_id), trim_whitespace(route.app_name),
                          trim_whitespace(route.root_path)};
        // Such a route is left out of the file but stays in the map in memory.
        if (trimmed.root_path.empty()) {
            continue;
        }
        map[key] = to_json(trimmed);
    }
    ordered_json settings = ordered_json::object();
    settings["routes"] = std::move(map);
    // The folder has to exist before the file is written; this overload throws, so a failure
    // reaches the caller.
    fs::create_directories(config_dir(writable_root));
    save_settings_object(game_routes_settings_path(writable_root), settings);
}

void _write_game_routes_locked(const GameRoutes& game_routes, const fs::path& writable_root)
{
    save_game_routes(writable_root, game_routes);
}

std::optional<GameRoute> _find_game_route_locked(GameRoutes& game_routes, const fs::path& writable_root,
                                                 std::string_view app_id, std::string_view app_name)
{
    const std::string app_key = game_app_route_key(app_id);
    const std::string name_key = game_name_route_key(app_name);
    if (!app_key.empty()) {
        if (const GameRoute* route = game_routes.find(app_key)) {
            return *route;
        }
    }
    const GameRoute* by_name = game_routes.find(name_key);
    if (by_name == nullptr) {
        return std::nullopt;
    }
    // The copy must come before the store below, which may grow the vector and invalidate by_name.
    GameRoute route = *by_name;
    // For example, a route under "name:my game" asked for with id "10" moves to "app:10"; a later
    // look-up by that name without an id then finds nothing.
    if (!app_key.empty()) {
        route.app_id = trim_whitespace(app_id);
        if (std::string name = trim_whitespace(app_name); !name.empty()) {
            route.app_name = std::move(name);
        }
        game_routes.store(app_key, route);
        game_routes.erase(name_key);
        // Written once, after both changes, so the file does not get the route under two keys. If
        // the write throws, the map in memory is already changed.
        _write_game_routes_locked(game_routes, writable_root);
    }
    return route;
}

GameRoute _store_game_route_locked(GameRoutes& game_routes, const fs::path& writable_root,
                                   std::string_view app_id, std::string_view app_name,
                                   const fs::path& root_path)
{
    const fs::path root = normalise_path(root_path);
    std::error_code ec;
    fs::create_directories(root, ec);
    // Tested before the map is touched, so an unusable root leaves the earlier route as it was.
    if (ec || !can_write_to(root)) {
        throw OsError(path_to_utf8(root));
    }
    GameRoute route{trim_whitespace(app_id), trim_whitespace(app_name), path_to_utf8(root)};
    const std::string app_key = game_app_route_key(app_id);
    if (!app_key.empty()) {
        game_routes.store(app_key, route);
        // A name route left behind would still give its older root to a look-up made without an
        // id.
        game_routes.erase(game_name_route_key(app_name));
    } else {
        game_routes.store(game_name_route_key(app_name), route);
    }
    _write_game_routes_locked(game_routes, writable_root);
    return route;
}

fs::path resolve_game_output_root(GameRoutes& game_routes, const fs::path& writable_root,
                                  const fs::path& public_output_root, std::string_view app_id,
                                  std::string_view app_name)
{
    if (const auto route = _find_game_route_locked(game_routes, writable_root, app_id, app_name)) {
        // Loading only trims the root text, so a route read from the file is normalised here.
        return normalise_path_text(route->root_path);
    }
    return public_output_root;
}

GameRoute remember_game_output_root(GameRoutes& game_routes, const fs::path& writable_root,
                                    std::string_view app_id, std::string_view app_name,
                                    const fs::path& root_path)
{
    // A route that already says this (after each download of a game's items) is not written again.
    const std::string app_key = game_app_route_key(app_id);
    // A route still under the name key needs the full store, because that is what removes it. A
    // game without an id takes the full store each time.
    if (!app_key.empty() && game_routes.find(game_name_route_key(app_name)) == nullptr) {
        const GameRoute route{trim_whitespace(app_id), trim_whitespace(app_name),
                              path_to_utf8(normalise_path(root_path))};
        // The comparison covers id, name and root, so a changed name alone also leads to a new
        // write.
        if (const GameRoute* known = game_routes.find(app_key); known != nullptr && *known == route) {
            return route;
        }
    }
    return _store_game_route_locked(game_routes, writable_root, app_id, app_name, root_path);
}

}  // namespace bkf
