/*
 * Writes a game entry as a JSON object; ordered_json keeps members in insertion order, so the
 * order of these assignments is the order in the output.
 */
#include "library/game_entry.h"

namespace bkf {

nlohmann::ordered_json to_json(const GameEntry& entry)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["gameKey"] = entry.game_key;
    record["appId"] = entry.app_id;
    record["appName"] = entry.app_name;
    record["rootPath"] = entry.root_path;
    record["gameFolderPath"] = entry.game_folder_path;
    record["items"] = entry.items;
    record["configured"] = entry.configured;
    return record;
}

}  // namespace bkf
