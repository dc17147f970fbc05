// Workshop collections: one address for many items. An id names a collection when Steam's details
// of it say so (is_collection_details); the collection call then names its children, and a child
// that is itself a collection is followed (each collection once, so a loop ends), and the items
// come out in the order the collection gives them, each once. (The same call gives an ordinary
// item's required items as its children: they never make the item a collection.) The details of
// many items come from one details call per batch.
//
// Callers: a worker with no lock held; the requests run without any lock.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core_constants.h"
#include "engine/address_list.h"
#include "engine/engine_texts.h"
#include "net/http_client.h"

namespace bkf {

// The most items one details call asks for.
inline constexpr std::size_t DETAILS_BATCH = 100;
// The most collections followed from one address (nested ones included): a bound on requests.
inline constexpr std::size_t COLLECTIONS_LIMIT = 200;

// The app that Steam's collections belong to: a collection's details name it as their creator.
inline constexpr std::int64_t COLLECTION_CREATOR_APP = 766;

// Steam shows the item of these details, and it is a collection: its file type is 2, or its
// creator app is COLLECTION_CREATOR_APP.
bool is_collection_details(const nlohmann::json& details);

struct CollectionItems {
    bool is_collection = false;         // false: the id names an item (or nothing Steam shows)
    std::vector<std::string> item_ids;  // in the collection's order, nested collections in place
    std::size_t collections_read = 0;   // the collection calls made
    // Nested collections whose call failed or answered nothing usable: their items are missing.
    std::vector<std::string> unreadable;
    // Nested collections past COLLECTIONS_LIMIT, not read: their items are missing.
    std::vector<std::string> left_out;
};

// What `id` holds: its details are asked first; a collection's items (see CollectionItems), or
// `is_collection` false (and no collection call) for anything else. Throws as
// fetch_workshop_details does when Steam does not answer the details call or the collection's own
// call, or answers with something that is not JSON.
CollectionItems read_collection(HttpClient& http, const std::string& id, const TextLookup& t,
                                std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// The items of `id`, known to be a collection: as read_collection, without asking its details.
CollectionItems read_collection_items(HttpClient& http, const std::string& id, const TextLookup& t,
                                      std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// The children of one collection's entry of the collection call's answer, in `sortorder`, as
// (id, is a collection); empty when the entry has no children or its result is not 1.
std::vector<std::pair<std::string, bool>> collection_children(const nlohmann::json& entry);

// The details of each id (an element of `publishedfiledetails`, result 9 for one Steam does not
// show), in the order given, from one details call per DETAILS_BATCH ids. Throws as
// fetch_workshop_details does for a call that fails.
std::vector<nlohmann::json> fetch_details_batched(HttpClient& http, const std::vector<std::string>& ids,
                                                  const TextLookup& t,
                                                  std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// The items `text` names, in order, each once: every piece (see read_address_list), a collection
// replaced by its items. The details of the named ids are asked in one call per batch to tell
// collections from items; an id whose details cannot be had counts as an item (its download then
// says what is wrong). A collection whose call fails, and the nested collections that could not be
// read or were left out, are listed in the answer (`unreadable`, `left_out`).
AddressList read_items_named(HttpClient& http, std::string_view text, const TextLookup& t,
                             std::string_view community_base);

// An ordinary item's required items (what it depends on): the collection call gives them as the
// item's children. Each is an item of its own and may require others in turn.
struct RequiredItems {
    // The required items found, in the order found (level by level), none of the items asked
    // about, each once: a loop ends.
    std::vector<std::string> ids;
    // Each required item and the item that first required it.
    std::map<std::string, std::string> required_by;
    // Items whose required items could not be read (their call failed): some may be missing.
    std::vector<std::string> unreadable;
    // Items whose required items were not asked for: past REQUIRED_CALLS_LIMIT calls.
    std::vector<std::string> left_out;
};

// The most collection calls one search for required items makes (each asks for up to
// DETAILS_BATCH items): a bound on requests.
inline constexpr std::size_t REQUIRED_CALLS_LIMIT = COLLECTIONS_LIMIT;

// The required items of `ids`, followed level by level (one collection call per DETAILS_BATCH
// items of a level). A collection among the children is not an item: it is left out. Never
// throws for a call that fails: its items are listed as unreadable.
RequiredItems read_required_items(HttpClient& http, const std::vector<std::string>& ids, const TextLookup& t,
                                  std::chrono::milliseconds timeout = STEAM_API_TIMEOUT);

// Fills each item's details (title, app id, size) from one details call per DETAILS_BATCH items,
// and its game's name from `game_name` (asked once per app id). An item Steam does not show keeps
// empty details. Throws as fetch_details_batched does.
void fill_queued_details(HttpClient& http, std::vector<QueueEntry>& items, const TextLookup& t,
                         const std::function<std::string(const std::string&)>& game_name);

}  // namespace bkf
