/*
 * Maintains a JSON index of downloaded games and their items, together with the file it is saved
 * in. Loading rebuilds the records from known members, so bad or unknown parts of the file do not
 * reach the index in memory. Changes reach the games through games_of, which first repairs the
 * outer shape, and are then saved by writing the whole index. The functions ending in _locked take
 * no lock themselves, so the caller has to keep them from overlapping.
 */
#include "library/library_index.h"

#include "library/game_routes.h"
#include "library/json_fields.h"
#include "storage/app_folders.h"
#include "storage/settings_file.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The reference leads into index, so it must not be used after index is reassigned or gains
// members of its own.
ordered_json& games_of(ordered_json& index)
{
    if (!index.is_object()) {
        index = empty_library_index();
    }
    // Indexing a missing member creates it as null, which the test below then turns into an empty
    // object.
    ordered_json& games = index["games"];
    if (!games.is_object()) {
        games = ordered_json::object();
    }
    return games;
}

}  // namespace

fs::path library_index_settings_path(const fs::path& writable_root)
{
    return config_dir(writable_root) / "library_index.json";
}

ordered_json empty_library_index()
{
    ordered_json index = ordered_json::object();
    index["games"] = ordered_json::object();
    return index;
}

ordered_json load_library_index(const fs::path& writable_root)
{
    ordered_json index = empty_library_index();
    const auto settings = load_settings_object(library_index_settings_path(writable_root));
    if (!settings) {
        return index;
    }
    const auto member = settings->find("games");
    // A file without a "games" member is itself taken as the map of games.
    const ordered_json& games = member != settings->end() ? *member : *settings;
    if (!games.is_object()) {
        return index;
    }
    ordered_json& kept = index["games"];
    for (const auto& [key, value] : games.items()) {
        if (!value.is_object()) {
            continue;
        }
        // A missing member becomes the empty text, and members not named here are dropped.
        ordered_json record = ordered_json::object();
        record["appId"] = json_member_text(value, "appId");
        record["appName"] = json_member_text(value, "appName");
        record["rootPath"] = json_member_text(value, "rootPath");
        record["gameFolderPath"] = json_member_text(value, "gameFolderPath");
        ordered_json items = ordered_json::object();
        const auto found = value.find("items");
        if (found != value.end() && found->is_object()) {
            for (const auto& [item_key, item] : found->items()) {
                if (!item.is_object()) {
                    continue;
                }
                items[item_key] = _clean_library_item(item);
            }
        }
        record["items"] = std::move(items);
        // A record without a root is kept, unlike in load_game_routes, where it would be skipped.
        kept[key] = std::move(record);
    }
    return index;
}

void save_library_index(const fs::path& writable_root, const ordered_json& index)
{
    fs::create_directories(config_dir(writable_root));
    save_settings_object(library_index_settings_path(writable_root), index);
}

std::string _library_game_key(std::string_view app_id, std::string_view app_name)
{
    std::string key = game_app_route_key(app_id);
    // These are the same keys the routes use, so with an id the key does not depend on the name,
    // and a renamed game keeps its record.
    return key.empty() ? game_name_route_key(app_name) : key;
}

void _write_library_index_locked(const ordered_json& library_index, const fs::path& writable_root)
{
    save_library_index(writable_root, library_index);
}

void _remember_library_item_locked(ordered_json& library_index, const fs::path& writable_root,
                                   std::string_view app_id, std::string_view app_name,
                                   const fs::path& root_path, const fs::path& game_folder,
                                   std::string_view file_id, std::string_view title,
                                   const fs::path& item_folder, std::int64_t time_updated, bool save)
{
    ordered_json& games = games_of(library_index);
    const std::string key = _library_game_key(app_id, app_name);
    // A new key starts as null and becomes an object just below, as does a damaged record.
    ordered_json& record = games[key];
    if (!record.is_object()) {
        record = ordered_json::object();
    }
    // A new record gets every member in the documented order; an existing one keeps its order.
    for (const char* member : {"appId", "appName", "rootPath", "gameFolderPath"}) {
        if (!record.contains(member)) {
            record[member] = "";
        }
    }
    if (!record.contains("items") || !record["items"].is_object()) {
        record["items"] = ordered_json::object();
    }
    // The latest values replace the stored ones without a test, so an empty name also overwrites a
    // known one.
    record["appId"] = trim_whitespace(app_id);
    record["appName"] = trim_whitespace(app_name);
    record["rootPath"] = path_to_utf8(root_path);
    record["gameFolderPath"] = path_to_utf8(game_folder);
    fs::path folder = item_folder;
    // A path that ends in a separator has an empty filename: "games/123/" is cut to "games/123",
    // so that the folder name comes out as "123".
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    ordered_json item = ordered_json::object();
    item["title"] = trim_whitespace(title);
    item["folderName"] = path_to_utf8(folder.filename());
    // A time of zero or less is left out, the same rule that _clean_library_item applies on
    // loading.
    if (time_updated > 0) {
        item["timeUpdated"] = time_updated;
    }
    // The item is replaced whole, so an earlier timeUpdated does not survive when the new one is
    // unknown.
    record["items"][std::string(file_id)] = std::move(item);
    // With save false the change stays in memory, which lets a caller record several items and
    // write once; it must then do that write itself.
    if (save) {
        _write_library_index_locked(library_index, writable_root);
    }
}

ordered_json _clean_library_item(const ordered_json& item)
{
    ordered_json record = ordered_json::object();
    record["title"] = json_member_text(item, "title");
    record["folderName"] = json_member_text(item, "folderName");
    // The type is tested before the value is read, since get would throw on a string. 1700000000
    // is kept, while "1700000000" in quotes, 12.5 and 0 are dropped.
    if (const auto time = item.find("timeUpdated");
        time != item.end() && time->is_number_integer() && time->get<std::int64_t>() > 0) {
        record["timeUpdated"] = time->get<std::int64_t>();
    }
    return record;
}

bool _remove_library_game_locked(ordered_json& library_index, const fs::path& writable_root,
                                 std::string_view app_id, std::string_view app_name)
{
    ordered_json& games = games_of(library_index);
    const std::string key = _library_game_key(app_id, app_name);
    // An unknown game returns before the write, so the file is left alone, though games_of may
    // already have repaired the index in memory.
    if (!games.contains(key)) {
        return false;
    }
    games.erase(key);
    // If this write throws, the game is already gone from the index in memory.
    _write_library_index_locked(library_index, writable_root);
    return true;
}

}  // namespace bkf
