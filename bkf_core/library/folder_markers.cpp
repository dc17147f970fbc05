#include "library/folder_markers.h"

#include <algorithm>
#include <system_error>

#include "library/json_fields.h"
#include "platform/links.h"
#include "storage/settings_file.h"
#include "text/path_text.h"
#include "text/text_helpers.h"
#include "text/utf8_text.h"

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

// The item marker, or what an interrupted write of it left ("..bkf-item.json.tmp-HEX").
bool is_item_marker(const fs::path& name)
{
    const std::string text = path_to_utf8(name);
    return text == ITEM_MARKER_NAME || atomic_write_scratch_target(text) == ITEM_MARKER_NAME;
}

void list_files(const fs::path& folder, const fs::path& relative, std::vector<fs::path>& found)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path name = entry.path().filename();
        switch (platform::listed_entry_kind(entry)) {
            case platform::ListedKind::folder:
                list_files(entry.path(), relative / name, found);
                break;
            case platform::ListedKind::file:
                if (!relative.empty() || !is_item_marker(name)) {
                    found.push_back(relative / name);
                }
                break;
            case platform::ListedKind::other:
                break;  // a link, a junction or no file at all: not part of the item
        }
    }
}

ordered_json files_to_json(const std::vector<RecordedFile>& files)
{
    ordered_json record = ordered_json::object();
    for (const RecordedFile& file : files) {
        record[file.path] = file.size;
    }
    return record;
}

// The marker's "files"; nothing when it has none or it is malformed.
std::optional<std::vector<RecordedFile>> files_from_json(const ordered_json& marker)
{
    const auto record = marker.is_object() ? marker.find("files") : marker.end();
    if (!marker.is_object() || record == marker.end() || !record->is_object()) {
        return std::nullopt;
    }
    std::vector<RecordedFile> files;
    for (const auto& [path, size] : record->items()) {
        if (path.empty() || !size.is_number_unsigned()) {
            return std::nullopt;
        }
        files.push_back({path, size.get<std::uintmax_t>()});
    }
    return files;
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
    // A marker that names no item but records files is the one replace_item_folder left: its record
    // is of the delivery alone, without the user's files it carried over from the earlier copy.
    // Any other marker is of an earlier delivery, and the files in the folder are the delivery's.
    const ordered_json earlier = _read_json_file(item_folder / ITEM_MARKER_NAME);
    const std::optional<std::vector<RecordedFile>> delivered =
        json_member_text(earlier, "fileId").empty() ? files_from_json(earlier) : std::nullopt;
    marker["files"] = files_to_json(delivered ? *delivered : _list_item_files(item_folder));
    write_marker(item_folder / ITEM_MARKER_NAME, marker);
}

std::optional<ItemFolderMetadata> _read_item_folder_metadata(const fs::path& item_folder)
{
    const ordered_json marker = _read_json_file(item_folder / ITEM_MARKER_NAME);
    ItemFolderMetadata metadata{json_member_text(marker, "fileId"), std::nullopt, std::nullopt};
    if (metadata.file_id.empty()) {
        return std::nullopt;
    }
    if (const auto time = marker.find("timeUpdated");
        time != marker.end() && time->is_number_integer() && time->get<std::int64_t>() > 0) {
        metadata.time_updated = time->get<std::int64_t>();
    }
    metadata.files = files_from_json(marker);
    return metadata;
}

std::vector<fs::path> _item_folder_files(const fs::path& item_folder)
{
    std::vector<fs::path> found;
    list_files(item_folder, fs::path(), found);
    return found;
}

std::string _recorded_file_path(const fs::path& relative)
{
    std::string text;
    for (const fs::path& part : relative) {
        if (!text.empty()) {
            text += '/';
        }
        text += path_to_utf8(part);
    }
    return text;
}

std::vector<RecordedFile> _list_item_files(const fs::path& item_folder)
{
    std::vector<RecordedFile> files;
    for (const fs::path& relative : _item_folder_files(item_folder)) {
        std::string path = _recorded_file_path(relative);
        // Written into the marker, invalid UTF-8 would be repaired and name another file.
        if (!is_ascii(path) && (repair_utf8(path) != path || path_from_utf8(path) != relative)) {
            continue;
        }
        files.push_back({std::move(path), fs::file_size(item_folder / relative)});
    }
    std::sort(files.begin(), files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    return files;
}

bool _recorded_files_present(const fs::path& item_folder, const std::vector<RecordedFile>& files)
{
    for (const RecordedFile& file : files) {
        // Fails for a file that is gone and for a folder in its place.
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(item_folder / path_from_utf8(file.path), ec);
        if (ec || size != file.size) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<RecordedFile>> _read_recorded_files(const fs::path& item_folder)
{
    return files_from_json(_read_json_file(item_folder / ITEM_MARKER_NAME));
}

void _write_delivery_record(const fs::path& item_folder, const std::vector<RecordedFile>& files)
{
    ordered_json marker = ordered_json::object();
    marker["files"] = files_to_json(files);
    write_marker(item_folder / ITEM_MARKER_NAME, marker);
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
