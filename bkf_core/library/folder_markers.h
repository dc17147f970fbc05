// The small marker files that say which game (and item) a folder of the output area belongs to,
// so that a folder can be recognised when the library index does not know it. Written by the
// download worker into the folders of its own download, without the manager's lock.
//
// An item's marker also records the files its delivery brought ("files": an object of each file's
// path, relative to the item folder in UTF-8 with "/" between the names, and its size in bytes).
// The record tells a damaged item (a recorded file gone or of another size) from a complete one,
// and an update keeps the files the user added to the folder: those the record does not list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One file of an item's delivery as the marker records it.
struct RecordedFile {
    std::string path;  // relative to the item folder, UTF-8, "/" between the names
    std::uintmax_t size = 0;

    bool operator==(const RecordedFile&) const = default;
};

// What an item marker says about the item's version.
struct ItemFolderMetadata {
    std::string file_id;
    // Steam's time of the item's last change when its files were delivered; nothing for a marker
    // written before the program recorded it (or with a value that is no positive whole number).
    std::optional<std::int64_t> time_updated;
    // The files the delivery brought; nothing for a marker written before the program recorded
    // them, or whose record is malformed (not an object, an empty path, a size that is no whole
    // number of 0 or more).
    std::optional<std::vector<RecordedFile>> files;
};

// Creates the item folder when missing and writes .bkf-item.json: {"appId", "appName", "fileId",
// "title"}, each trimmed, "timeUpdated" (a number) when `time_updated` is above 0, and "files",
// replacing an earlier marker. The record of files is the one a replacement of the folder left in
// the marker (see _write_delivery_record), else the files in the folder now (_list_item_files).
// Errors pass to the caller.
void _write_item_metadata(const std::filesystem::path& item_folder, std::string_view app_id,
                          std::string_view app_name, std::string_view file_id, std::string_view title,
                          std::int64_t time_updated = 0);

// fileId (trimmed), timeUpdated and the record of files of the item folder's marker; nothing when
// the marker is missing, broken or names no item. Never throws for what the marker holds.
std::optional<ItemFolderMetadata> _read_item_folder_metadata(const std::filesystem::path& item_folder);

// The paths, relative to the folder, of the regular files at or below it, in the order listed. Links
// and junctions are neither followed nor listed; the item marker at the top and what is left of an
// interrupted write of it are left out. Throws std::filesystem::filesystem_error when a folder
// cannot be listed.
std::vector<std::filesystem::path> _item_folder_files(const std::filesystem::path& item_folder);

// A relative path as a record of files writes it: UTF-8, "/" between the names.
std::string _recorded_file_path(const std::filesystem::path& relative);

// The files of _item_folder_files with their sizes, sorted by path: what a marker records. A file
// whose name does not come back the same from UTF-8 (a name that is no valid Unicode) is left out,
// and so never checked. Throws std::filesystem::filesystem_error.
std::vector<RecordedFile> _list_item_files(const std::filesystem::path& item_folder);

// True when each recorded file is below the item folder with its recorded size: one look per file,
// nothing read. Files the record does not list do not matter.
bool _recorded_files_present(const std::filesystem::path& item_folder,
                             const std::vector<RecordedFile>& files);

// The record of files of the folder's marker, whether or not the marker names an item; nothing when
// the marker is missing or broken or has no (or a malformed) record.
std::optional<std::vector<RecordedFile>> _read_recorded_files(const std::filesystem::path& item_folder);

// Writes into a new copy of an item folder, before the files of the earlier copy are carried into
// it, a marker that names no item and records the copy's files: _write_item_metadata takes its
// record from it, so the files carried over are never recorded as delivered. The folder must exist.
// Errors pass to the caller.
void _write_delivery_record(const std::filesystem::path& item_folder, const std::vector<RecordedFile>& files);

// The object stored in a JSON file; an empty object when the file is missing, unreadable, not
// valid JSON or not an object.
nlohmann::ordered_json _read_json_file(const std::filesystem::path& path);

// appId and appName of the folder's game marker, trimmed; empty when the marker is missing or
// broken.
GameFolderMetadata _read_game_folder_metadata(const std::filesystem::path& game_folder);

}  // namespace bkf
