// The library index, config/library_index.json: every game downloaded, with its root, its game
// folder and its items. The manager holds it in memory (its field `library_index`, an
// ordered_json {"games": {game key: game record}}) and rewrites the file after every change.
//
// Game record: {"appId", "appName", "rootPath", "gameFolderPath", "items": {file id: item record}}.
// Item record: {"title", "folderName", "timeUpdated" (Steam's time of the item's last change when
// it was delivered, a number; only when known)}. Members are written in these orders; games and items in
// the order they were first recorded.
//
// Functions whose names end in `_locked` change the manager's index and write the file: the caller
// holds the manager's lock (`sessions_lock`). load_library_index runs while the manager is
// constructed and takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bkf {

// writable root / "config" / "library_index.json".
std::filesystem::path library_index_settings_path(const std::filesystem::path& writable_root);

// An index with no games: {"games": {}}.
nlohmann::ordered_json empty_library_index();

// The saved index, cleaned: a missing or broken file gives no games; a file without a "games"
// member is itself taken as the map of games; malformed games and items are dropped and only the
// documented members are kept (as trimmed text).
nlohmann::ordered_json load_library_index(const std::filesystem::path& writable_root);
// Writes the index as it is, creating the config folder. Errors pass to the caller.
void save_library_index(const std::filesystem::path& writable_root, const nlohmann::ordered_json& index);

// The game key: the route key of the app id ("app:ID"), or of the name ("name:NORMALISED") when
// there is no app id. Never empty.
std::string _library_game_key(std::string_view app_id, std::string_view app_name);

// Saves the index (manager's lock held).
void _write_library_index_locked(const nlohmann::ordered_json& library_index,
                                 const std::filesystem::path& writable_root);

// Records a finished download: the game's record takes the given app id, name, root and game
// folder, and its item entry for the file id is replaced by {title, item folder's name,
// time_updated when above 0}; then the index is saved unless `save` is false (the caller saves it
// once after several). Manager's lock held.
void _remember_library_item_locked(nlohmann::ordered_json& library_index,
                                   const std::filesystem::path& writable_root, std::string_view app_id,
                                   std::string_view app_name, const std::filesystem::path& root_path,
                                   const std::filesystem::path& game_folder, std::string_view file_id,
                                   std::string_view title, const std::filesystem::path& item_folder,
                                   std::int64_t time_updated = 0, bool save = true);

// The item record as the index keeps it: title and folderName as trimmed text, timeUpdated when it
// is a positive whole number.
nlohmann::ordered_json _clean_library_item(const nlohmann::ordered_json& item);

// Forgets the game and saves the index when the game was known; otherwise writes nothing. Returns
// whether it was known. Manager's lock held.
bool _remove_library_game_locked(nlohmann::ordered_json& library_index,
                                 const std::filesystem::path& writable_root, std::string_view app_id,
                                 std::string_view app_name);

}  // namespace bkf
