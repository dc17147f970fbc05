// The small marker files that say which game (and item) a folder of the output area belongs to,
// so that a folder can be recognised when the library index does not know it. Written by the
// download worker into the folders of its own download, without the manager's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bkf {

inline constexpr const char* GAME_MARKER_NAME = ".bkf-game.json";
inline constexpr const char* ITEM_MARKER_NAME = ".bkf-item.json";

// What a game marker says; the only members ever read back.
struct GameFolderMetadata {
    std::string app_id;
    std::string app_name;
};

// Creates the game folder when missing and writes .bkf-game.json: {"appId", "appName" (trimmed),
// "rootPath" (the root as text)}, replacing an earlier marker. Errors pass to the caller.
void _write_game_metadata(const std::filesystem::path& game_folder, std::string_view app_id,
                          std::string_view app_name, const std::filesystem::path& root_path);

// What an item marker says about the item's version.
struct ItemFolderMetadata {
    std::string file_id;
    // Steam's time of the item's last change when its files were delivered; nothing for a marker
    // written before the program recorded it (or with a value that is no positive whole number).
    std::optional<std::int64_t> time_updated;
};

// Creates the item folder when missing and writes .bkf-item.json: {"appId", "appName", "fileId",
// "title"}, each trimmed, and "timeUpdated" (a number) when `time_updated` is above 0, replacing
// an earlier marker. Errors pass to the caller.
void _write_item_metadata(const std::filesystem::path& item_folder, std::string_view app_id,
                          std::string_view app_name, std::string_view file_id, std::string_view title,
                          std::int64_t time_updated = 0);

// fileId (trimmed) and timeUpdated of the item folder's marker; nothing when the marker is missing,
// broken or names no item.
std::optional<ItemFolderMetadata> _read_item_folder_metadata(const std::filesystem::path& item_folder);

// The object stored in a JSON file; an empty object when the file is missing, unreadable, not
// valid JSON or not an object.
nlohmann::ordered_json _read_json_file(const std::filesystem::path& path);

// appId and appName of the folder's game marker, trimmed; empty when the marker is missing or
// broken.
GameFolderMetadata _read_game_folder_metadata(const std::filesystem::path& game_folder);

}  // namespace bkf
