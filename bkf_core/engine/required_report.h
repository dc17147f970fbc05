// What an item requires, as the window shows it: each required item (followed through the items it
// requires in turn, see read_required_items) with its title, game and size from one details call
// per batch, and how the library holds it. The items to fetch are the missing ones and the ones
// Steam changed since their delivery; one that Steam does not give (private, removed, banned,
// without a file) is named with the reason and fetched by nobody, as is one Steam could not be
// asked about.
//
// Callers: a worker with no lock held (it asks Steam); the library index is a copy.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core_constants.h"
#include "engine/engine_texts.h"
#include "net/http_client.h"

namespace bkf {

enum class RequiredStanding {
    in_library,        // complete in the library (as Steam has it now, or nothing says otherwise)
    update_available,  // in the library, and Steam changed it since, or a delivered file is gone
    missing,           // not in the library
    unavailable,       // not fetched: `access` says why
};

struct RequiredItem {
    std::string id;
    std::string required_by;  // the item that first required it
    std::string title;        // empty when Steam gave no details
    std::string app_id;
    std::string game;
    std::uint64_t bytes = 0;
    RequiredStanding standing = RequiredStanding::missing;
    // For an unavailable item: the access status (ACCESS_PRIVATE, ACCESS_BANNED, ACCESS_RESTRICTED
    // for one without a file, or ACCESS_UNKNOWN when Steam could not be asked about it).
    std::string access;
};

struct RequiredReport {
    // In the order found: the first level first.
    std::vector<RequiredItem> items;
    // Some required items could not be read (a call failed or the bound was reached): the list
    // may be short.
    bool incomplete = false;

    // The missing items and those with an update, in order: what "also download" fetches.
    std::vector<RequiredItem> to_fetch() const;
    std::uint64_t bytes_to_fetch() const;
};

// Whether an item of this standing is fetched with the item that requires it.
bool is_fetched(RequiredStanding standing);

// The required items of `ids` (none of them listed), as described above. `game_name` gives a
// game's name from its app id (asked once per app). Never throws: what cannot be read makes the
// report incomplete.
RequiredReport describe_required_items(HttpClient& http, const nlohmann::ordered_json& library_index,
                                       const std::vector<std::string>& ids, const TextLookup& t,
                                       const std::function<std::string(const std::string&)>& game_name,
                                       std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

}  // namespace bkf
