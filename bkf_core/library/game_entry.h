// The record of one downloaded game, as the library lists it and the window shows it as a card.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace bkf {

struct GameEntry {
    std::string game_key;          // gameKey: the game key of app_id and app_name when the entry was made
    std::string app_id;            // appId: empty when the game has none on record
    std::string app_name;          // appName: the game folder's name when no name is known
    std::string root_path;         // rootPath: the output root that holds the game folder
    std::string game_folder_path;  // gameFolderPath: the game folder, normalised
    std::int64_t items = 0;        // items: folders with content in the game folder
    bool configured = false;       // configured: known from the index or a game marker

    bool operator==(const GameEntry&) const = default;
};

// {"gameKey", "appId", "appName", "rootPath", "gameFolderPath", "items", "configured"} in this order.
nlohmann::ordered_json to_json(const GameEntry& entry);

}  // namespace bkf
