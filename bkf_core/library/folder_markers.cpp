#include "library/folder_markers.h"

#include "library/json_fields.h"
#include "storage/settings_file.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Markers are the program's own files and say nothing the index and the folder names do not: a
// broken one is simply replaced. (Kept aside as NAME.bad, it would count as content of its folder.)
void write_marker(const fs::path& path, const ordered_json& marker)
{
    write_file_atomic(path, dump_settings_form(marker));
}

}  // namespace

void _write_game_metadata(const fs::path& game_folder, std::string_view app_id, std::string_view app_name,
                          const fs::path& root_path)
{
    fs::create_directories(game_folder);
    ordered_json marker = ordered_json::object();
    marker["appId"] = trim_whitespace(app_id);
    marker["appName"] = trim_whitespace(app_name);
    marker["rootPath"] = path_to_utf8(root_path);
    // Each item of a game delivers the same game marker: one already there that says the same
    // stays, unwritten (a queue of a game's items would otherwise rewrite it for every item).
    if (load_settings_object(game_folder / GAME_MARKER_NAME) == marker) {
        return;
    }
    write_marker(game_folder / GAME_MARKER_NAME, marker);
}

void _write_item_metadata(const fs::path& item_folder, std::string_view app_id, std::string_view app_name,
                          std::string_view file_id, std::string_view title, std::int64_t time_updated)
{
    fs::create_directories(item_folder);
    ordered_json marker = ordered_json::object();
    marker["appId"] = trim_whitespace(app_id);
    marker["appName"] = trim_whitespace(app_name);
    marker["fileId"] = trim_whitespace(file_id);
    marker["title"] = trim_whitespace(title);
    if (time_updated > 0) {
        marker["timeUpdated"] = time_updated;
    }
    write_marker(item_folder / ITEM_MARKER_NAME, marker);
}

std::optional<ItemFolderMetadata> _read_item_folder_metadata(const fs::path& item_folder)
{
    const ordered_json marker = _read_json_file(item_folder / ITEM_MARKER_NAME);
    ItemFolderMetadata metadata{json_member_text(marker, "fileId"), std::nullopt};
    if (metadata.file_id.empty()) {
        return std::nullopt;
    }
    if (const auto time = marker.find("timeUpdated");
        time != marker.end() && time->is_number_integer() && time->get<std::int64_t>() > 0) {
        metadata.time_updated = time->get<std::int64_t>();
    }
    return metadata;
}

ordered_json _read_json_file(const fs::path& path)
{
    auto object = load_settings_object(path);
    return object ? std::move(*object) : ordered_json::object();
}

GameFolderMetadata _read_game_folder_metadata(const fs::path& game_folder)
{
    const ordered_json marker = _read_json_file(game_folder / GAME_MARKER_NAME);
    return {json_member_text(marker, "appId"), json_member_text(marker, "appName")};
}

}  // namespace bkf
