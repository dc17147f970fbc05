/*
 * Judges, for each details entry Steam gave, how the library's copy of that item stands. The
 * library index is flattened to one entry per id, the entry's id is looked up there, and the
 * marker in the item's folder is read from disk. The checks then run in a fixed order: marker
 * missing or naming another item, no usable Steam time, delivered files not all there, and last
 * the comparison of times. That comparison takes the time recorded in the marker, or the marker's
 * last write when none was recorded. No state is kept between calls.
 */
#include "engine/item_freshness.h"

#include <chrono>
#include <exception>
#include <map>
#include <system_error>

#include "engine/workshop_metadata.h"
#include "library/folder_markers.h"
#include "library/json_fields.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// Something besides the marker lies in the folder.
bool holds_files(const fs::path& folder)
{
    std::error_code ec;
    // A folder that cannot be opened sets ec and ends the loop at once, so it counts as empty; a
    // subfolder counts as content.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != ITEM_MARKER_NAME) {
            return true;
        }
    }
    return false;
}

// The item's files are there: each file its delivery recorded, at its size (files the user added
// do not matter), or, for a marker written before the program recorded them, something besides
// the marker.
bool holds_delivery(const fs::path& folder, const ItemFolderMetadata& marker)
{
    // holds_files is asked even when files were recorded, so a folder with nothing but its marker
    // fails under an empty record too.
    return holds_files(folder) && (!marker.files || _recorded_files_present(folder, *marker.files));
}

// When the marker was last written, in seconds since 1970; nothing when it cannot be told.
std::optional<std::int64_t> delivery_time(const fs::path& folder)
{
    std::error_code ec;
    const auto written = fs::last_write_time(folder / ITEM_MARKER_NAME, ec);
    if (ec) {
        return std::nullopt;
    }
    // The file clock's epoch depends on the platform; to_sys turns it into Unix time, which
    // Steam's seconds can be compared with.
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// Steam's time of the item's last change; nothing for an item Steam does not show.
std::optional<std::int64_t> steam_time(const nlohmann::json& details)
{
    try {
        if (details_integer(details, "result").value_or(0) != 1) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> time = details_integer(details, "time_updated");
        return time && *time > 0 ? time : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // a value that is no whole number
    }
}

std::string id_of(const nlohmann::json& details)
{
    const auto id = details.is_object() ? details.find("publishedfileid") : details.end();
    if (!details.is_object() || id == details.end()) {
        return {};
    }
    return id->is_string() ? id->get<std::string>() : id->dump();
}

}  // namespace

std::vector<LibraryItem> library_items(const nlohmann::ordered_json& library_index)
{
    std::vector<LibraryItem> items;
    const auto games = library_index.is_object() ? library_index.find("games") : library_index.end();
    if (!library_index.is_object() || games == library_index.end() || !games->is_object()) {
        return items;
    }
    std::map<std::string, bool> seen;
    for (const auto& [game_key, record] : games->items()) {
        const auto listed = record.is_object() ? record.find("items") : record.end();
        if (!record.is_object() || listed == record.end() || !listed->is_object()) {
            continue;
        }
        const fs::path game_folder = path_from_utf8(json_member_text(record, "gameFolderPath"));
        for (const auto& [id, item] : listed->items()) {
            const std::string folder_name = json_member_text(item, "folderName");
            // The id is claimed last: an entry without a folder name leaves seen untouched, so a
            // later game listing the same id can still supply it.
            if (folder_name.empty() || game_folder.empty() || !seen.emplace(id, true).second) {
                continue;
            }
            items.push_back(
                {id, game_key, json_member_text(record, "appId"), game_folder / path_from_utf8(folder_name)});
        }
    }
    return items;
}

std::vector<ItemFreshness> item_freshness(const nlohmann::ordered_json& library_index,
                                          const std::vector<nlohmann::json>& details)
{
    std::map<std::string, LibraryItem> library;
    for (LibraryItem& item : library_items(library_index)) {
        library.emplace(item.id, std::move(item));
    }
    std::vector<ItemFreshness> found;
    found.reserve(details.size());
    for (const nlohmann::json& entry : details) {
        ItemFreshness item;
        item.id = id_of(entry);
        item.steam = steam_time(entry);
        const auto known = library.find(item.id);
        std::optional<ItemFolderMetadata> marker;
        if (known != library.end()) {
            item.game_key = known->second.game_key;
            item.app_id = known->second.app_id;
            marker = _read_item_folder_metadata(known->second.folder);
        }
        // Past this exit known points at a library entry, since a marker is only read for a found
        // id. The game fields were filled before the marker was checked, so they are emptied again
        // here.
        if (!marker || marker->file_id != item.id) {
            item.freshness = Freshness::not_in_library;
            item.game_key.clear();
            item.app_id.clear();
            found.push_back(std::move(item));
            continue;
        }
        item.recorded = marker->time_updated;
        if (!item.steam) {
            item.freshness = Freshness::not_on_steam;
        } else if (!holds_delivery(known->second.folder, *marker)) {
            item.freshness = Freshness::damaged;
        } else if (item.recorded) {
            // A difference either way counts, not just a later Steam time: recorded 200 against
            // Steam's 100 is changed too.
            item.freshness = *item.recorded == *item.steam ? Freshness::up_to_date : Freshness::changed;
        } else {
            const std::optional<std::int64_t> delivered = delivery_time(known->second.folder);
            // Steam's 1000 against a delivery at 900 gives changed; a delivery at 1000, or one
            // whose time cannot be read, gives unknown.
            item.freshness = delivered && *item.steam > *delivered ? Freshness::changed : Freshness::unknown;
        }
        found.push_back(std::move(item));
    }
    return found;
}

}  // namespace bkf
