// Whether the items of the library are as Steam has them now: each delivered item's marker records
// Steam's `time_updated` of the details its download used, and the details Steam gives now say
// whether the item changed since. The marker's record of the delivered files says whether the copy
// is still whole (each recorded file there at its size: one look per file, nothing read).
//
// Callers: any thread, with a copy of the library index (no lock held); the markers are read from
// the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bkf {

enum class Freshness {
    // In the library, complete, delivered at the time Steam gives now: nothing to download.
    up_to_date,
    // In the library, and Steam changed it since: the time recorded differs from Steam's, or none
    // was recorded and Steam's time lies after the delivery (the marker's last write).
    changed,
    // In the library without a recorded time, and Steam's time does not lie after the delivery:
    // probably current, but nothing says so.
    unknown,
    // In the library with its marker, but a file its delivery brought is missing or of another
    // size: it has to be fetched again.
    damaged,
    // Not in the index, its folder is gone, or its marker is missing, broken or names another
    // item.
    not_in_library,
    // Steam gives no details for it (removed, hidden) or no time of its last change.
    not_on_steam,
};

// One item of the library index: its game (the index's key and app id) and its folder.
struct LibraryItem {
    std::string id;
    std::string game_key;
    std::string app_id;
    std::filesystem::path folder;
};

// The items of the index, game by game in the index's order, each id once (the first game that
// lists it).
std::vector<LibraryItem> library_items(const nlohmann::ordered_json& library_index);

struct ItemFreshness {
    std::string id;
    Freshness freshness = Freshness::not_in_library;
    std::string game_key;  // of the library's record; empty when not in the library
    std::string app_id;
    std::optional<std::int64_t> recorded;  // the marker's time
    std::optional<std::int64_t> steam;     // Steam's time now
};

// For each element of `details` (as fetch_details_batched gives them, in their order), how the
// library's copy of that item stands.
std::vector<ItemFreshness> item_freshness(const nlohmann::ordered_json& library_index,
                                          const std::vector<nlohmann::json>& details);

}  // namespace bkf
