// Workshop collections: one address for many items. The Web API's collection call names a
// collection's children; a child that is itself a collection is followed (each collection once, so
// a loop ends), and the items come out in the order the collection gives them, each once. The
// details of many items come from one details call per batch.
//
// Callers: a worker with no lock held; the requests run without any lock.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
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

struct CollectionItems {
    bool is_collection = false;         // false: the id names an item (or nothing Steam shows)
    std::vector<std::string> item_ids;  // in the collection's order, nested collections in place
    std::size_t collections_read = 0;   // the collection calls made
};

// What `id` holds: a collection's items, or `is_collection` false when the id has no children.
// Throws as fetch_workshop_details does when Steam does not answer or answers with something
// that is not JSON.
CollectionItems read_collection(HttpClient& http, const std::string& id, const TextLookup& t,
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
// replaced by its items. An id whose collection call fails or answers nothing usable counts as an
// item: its download then says what is wrong.
AddressList read_items_named(HttpClient& http, std::string_view text, const TextLookup& t,
                             std::string_view community_base);

// Fills each item's details (title, app id, size) from one details call per DETAILS_BATCH items,
// and its game's name from `game_name` (asked once per app id). An item Steam does not show keeps
// empty details. Throws as fetch_details_batched does.
void fill_queued_details(HttpClient& http, std::vector<QueueEntry>& items, const TextLookup& t,
                         const std::function<std::string(const std::string&)>& game_name);

}  // namespace bkf
