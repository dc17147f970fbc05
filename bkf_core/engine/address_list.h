// The items a pasted text names: several Workshop addresses or bare item ids, one per line or
// separated by spaces or commas.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_queue.h"

namespace bkf {

struct AddressList {
    std::vector<QueueEntry> items;      // each item once, in the order first named
    std::vector<std::string> rejected;  // the pieces that name no item, as they were
    // Collections named (or nested in one named) whose items could not be read from Steam.
    std::vector<std::string> unreadable;
    // Nested collections not read: one address may lead to so many collections and no more.
    std::vector<std::string> left_out;
    // The items among `items` that came as another's required items, and the item that first
    // required each (see read_required_items); empty unless they were asked for.
    std::map<std::string, std::string> required_by;
    // The items whose required items could not be read (a call that failed, or past the bound).
    std::vector<std::string> required_not_read;
};

// What queueing a pasted text did.
struct QueuedAddresses {
    std::size_t items = 0;  // the items named (a collection's counted one by one)
    std::size_t added = 0;  // the ones now waiting that were not before
    std::vector<std::string> rejected;
    std::vector<std::string> up_to_date;  // complete in the library as Steam has them: not queued
    std::vector<std::string> unreadable;  // collections whose items could not be read
    std::vector<std::string> left_out;    // nested collections past the limit, not read
    // Required items queued with the items (when asked for); counted in `added` too.
    std::vector<std::string> required;
    // The text named one item, not a collection, and nothing else, and it was not queued: the
    // caller starts it.
    bool one_item = false;
};

// Reads `text`. A piece with an id (`?id=` or `&id=` and digits) is that item at that address; a
// piece of digits alone is the item of that id at its address on `community_base`.
AddressList read_address_list(std::string_view text, std::string_view community_base);

}  // namespace bkf
