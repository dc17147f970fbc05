/*
 * Asks the Steam Web API about items and collections and turns the answers into ordered id lists
 * and queue details. Each request goes through post_for_json, which throws on an unreadable
 * answer; its callers either let that pass or record the ids concerned and go on.
 * collection_children reads the collection answer both for the walk through nested collections and
 * for the search for required items. fetch_details_batched returns one entry per id in the order
 * asked, and its callers match entries by index.
 */
#include "engine/workshop_collection.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/steam_fields.h"
#include "engine/workshop_metadata.h"

namespace bkf {

namespace {

// Compared with `filetype` in a collection's children and with `file_type` in an item's details.
constexpr long long COLLECTION_FILE_TYPE = 2;

// Callers choose a fallback that fails their test, so a missing `result` reads as 0 and not as the
// 1 they look for.
long long number_of(const nlohmann::json& object, const char* key, long long fallback)
{
    return steam_number(object, key).value_or(fallback);
}

std::string id_of(const nlohmann::json& object)
{
    return steam_id_member(object, "publishedfileid");
}

nlohmann::json post_for_json(HttpClient& http, std::string_view path,
                             const std::vector<std::pair<std::string, std::string>>& fields,
                             const TextLookup& t, std::chrono::milliseconds timeout)
{
    const HttpResponse response = post_to_steam_api(http, path, fields, t, timeout);
    // With exceptions switched off, broken text comes back as a discarded value, so it ends in the
    // same error as valid JSON that is no object. Callers can then use `find` on the body without
    // asking.
    auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        throw std::runtime_error("The Steam Web API sent an answer that could not be read.");
    }
    return body;
}

// The entry for `id` in the collection call's answer, or null.
nlohmann::json entry_for(const nlohmann::json& body, const std::string& id)
{
    const auto response = body.find("response");
    if (response == body.end() || !response->is_object()) {
        return nullptr;
    }
    const auto details = response->find("collectiondetails");
    if (details == response->end() || !details->is_array()) {
        return nullptr;
    }
    for (const nlohmann::json& entry : *details) {
        if (entry.is_object() && id_of(entry) == id) {
            return entry;
        }
    }
    // collection_children gives an empty list for null, so an id the answer leaves out reads as
    // one without children, not as a failure.
    return nullptr;
}

}  // namespace

std::vector<std::pair<std::string, bool>> collection_children(const nlohmann::json& entry)
{
    std::vector<std::pair<std::string, bool>> out;
    // Anything but result 1 gives an empty list, the same as a collection with nothing in it.
    if (!entry.is_object() || number_of(entry, "result", 0) != 1) {
        return out;
    }
    const auto children = entry.find("children");
    if (children == entry.end() || !children->is_array()) {
        return out;
    }
    struct Child {
        long long order;
        std::size_t position;  // the answer's own order breaks ties
        std::string id;
        bool collection;
    };
    std::vector<Child> list;
    for (const nlohmann::json& child : *children) {
        if (!child.is_object()) {
            continue;
        }
        std::string id = id_of(child);
        if (id.empty()) {
            continue;
        }
        // The position is the number of children kept so far, taken before this one is added;
        // skipped children use none up.
        list.push_back({number_of(child, "sortorder", 0), list.size(), std::move(id),
                        number_of(child, "filetype", 0) == COLLECTION_FILE_TYPE});
    }
    // std::sort may reorder equal elements, hence the position. Children A, B, C with sort orders
    // 2, 1, 1 come out as B, C, A.
    std::sort(list.begin(), list.end(), [](const Child& a, const Child& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    });
    out.reserve(list.size());
    for (Child& child : list) {
        out.emplace_back(std::move(child.id), child.collection);
    }
    return out;
}

bool is_collection_details(const nlohmann::json& details)
{
    // Either sign is enough, the file type or the creating app, but only in an answer with result
    // 1.
    return number_of(details, "result", 0) == 1 &&
           (number_of(details, "file_type", -1) == COLLECTION_FILE_TYPE ||
            number_of(details, "creator_app_id", 0) == COLLECTION_CREATOR_APP);
}

CollectionItems read_collection(HttpClient& http, const std::string& id, const TextLookup& t,
                                std::chrono::milliseconds timeout)
{
    // The details decide whether the id is a collection at all; only then is the second call made.
    // An id that is none gives the default CollectionItems, while a failed call throws.
    const std::vector<nlohmann::json> details = fetch_details_batched(http, {id}, t, timeout);
    if (details.empty() || !is_collection_details(details.front())) {
        return {};
    }
    return read_collection_items(http, id, t, timeout);
}

// Takes it as given that `id` is a collection and marks the result so without asking. Both callers
// in this file test the details with is_collection_details first.
CollectionItems read_collection_items(HttpClient& http, const std::string& id, const TextLookup& t,
                                      std::chrono::milliseconds timeout)
{
    constexpr std::string_view url = "/ISteamRemoteStorage/GetCollectionDetails/v1/";
    CollectionItems result;
    result.is_collection = true;
    // Holds the top collection from the start, so a nested one that lists it can't start it again.
    // It therefore counts towards COLLECTIONS_LIMIT, as do nested ones whose call fails.
    std::set<std::string> seen_collections{id};
    std::set<std::string> seen_items;
    const auto read = [&](const std::string& collection) {
        // A call that throws leaves before the counter, so `collections_read` counts answers, not
        // attempts.
        const nlohmann::json body = post_for_json(
            http, url, {{"collectioncount", "1"}, {"publishedfileids[0]", collection}}, t, timeout);
        ++result.collections_read;
        return collection_children(entry_for(body, collection));
    };
    // Depth first, so a nested collection's items stand where the collection stands: a stack of
    // (children, next position) walks the tree in order without recursion. The top collection's
    // call failing fails the whole; a nested one's costs only its own items.
    std::vector<std::pair<std::vector<std::pair<std::string, bool>>, std::size_t>> stack;
    // For a top list of a, a collection holding b and c, then d, the items come out as a, b, c, d.
    // This first read is outside the try block below, so its error reaches the caller.
    stack.emplace_back(read(id), 0);
    while (!stack.empty()) {
        auto& [children, next] = stack.back();
        if (next == children.size()) {
            stack.pop_back();
            continue;
        }
        // The pair is copied because the push further down may move the stack's storage and leave
        // `children` and `next` dangling. `next` is advanced before going deeper, so the parent
        // list resumes after this child once the nested list is popped.
        const auto [child, is_collection] = children[next++];
        if (!is_collection) {
            if (seen_items.insert(child).second) {
                result.item_ids.push_back(child);
            }
            continue;
        }
        if (seen_collections.contains(child)) {
            continue;  // read already, or being read: a loop ends here
        }
        if (seen_collections.size() >= COLLECTIONS_LIMIT) {
            // A collection left out is never added to `seen_collections`, so it can turn up here
            // again; the search keeps it listed once.
            if (std::find(result.left_out.begin(), result.left_out.end(), child) == result.left_out.end()) {
                result.left_out.push_back(child);
            }
            continue;
        }
        // Noted before the read, so a collection that fails is not asked for again when another
        // one lists it.
        seen_collections.insert(child);
        try {
            auto nested = read(child);
            stack.emplace_back(std::move(nested), 0);
        } catch (const std::exception&) {
            result.unreadable.push_back(child);
        }
    }
    return result;
}

// Sends the same call for ordinary items, whose children are the items they require. Works level
// by level: the new children of one level are the ids asked about in the next, until a level
// brings nothing new. Children that are collections are passed over.
RequiredItems read_required_items(HttpClient& http, const std::vector<std::string>& ids, const TextLookup& t,
                                  std::chrono::milliseconds timeout)
{
    constexpr std::string_view url = "/ISteamRemoteStorage/GetCollectionDetails/v1/";
    RequiredItems found;
    // Starting with the given ids keeps them from being reported as required, and two items that
    // require each other end the search instead of looping.
    std::set<std::string> seen(ids.begin(), ids.end());
    std::vector<std::string> level(ids.begin(), ids.end());
    std::size_t calls = 0;
    while (!level.empty()) {
        std::vector<std::string> next;
        for (std::size_t start = 0; start < level.size(); start += DETAILS_BATCH) {
            const std::size_t end = std::min(level.size(), start + DETAILS_BATCH);
            // The limit covers all levels together, failed calls included. Ids taken from `next`
            // are then in both `ids` and `left_out`: that they are required is known, what they
            // require is not.
            if (calls >= REQUIRED_CALLS_LIMIT) {
                // Not asked about: the rest of this level, and what it has found of the next.
                found.left_out.insert(found.left_out.end(),
                                      level.begin() + static_cast<std::ptrdiff_t>(start), level.end());
                found.left_out.insert(found.left_out.end(), next.begin(), next.end());
                return found;
            }
            ++calls;
            std::vector<std::pair<std::string, std::string>> fields{
                {"collectioncount", std::to_string(end - start)}};
            for (std::size_t i = start; i < end; ++i) {
                // The index starts at 0 again in each request, hence `i - start`. With a batch of
                // 2, the third id of five is sent as index 0 of the second request.
                fields.emplace_back("publishedfileids[" + std::to_string(i - start) + "]", level[i]);
            }
            nlohmann::json body;
            try {
                body = post_for_json(http, url, fields, t, timeout);
            } catch (const std::exception&) {
                found.unreadable.insert(found.unreadable.end(),
                                        level.begin() + static_cast<std::ptrdiff_t>(start),
                                        level.begin() + static_cast<std::ptrdiff_t>(end));
                // A failed call costs only its own batch: the other batches and what they lead to
                // are still read.
                continue;
            }
            for (std::size_t i = start; i < end; ++i) {
                for (const auto& [child, is_collection] : collection_children(entry_for(body, level[i]))) {
                    // An id is taken the first time it is met, so `required_by` names just the
                    // first item found to need it, even if several do.
                    if (!is_collection && seen.insert(child).second) {
                        found.ids.push_back(child);
                        found.required_by.emplace(child, level[i]);
                        next.push_back(child);
                    }
                }
            }
        }
        level = std::move(next);
    }
    return found;
}

std::vector<nlohmann::json> fetch_details_batched(HttpClient& http, const std::vector<std::string>& ids,
                                                  const TextLookup& t, std::chrono::milliseconds timeout)
{
    constexpr std::string_view url = "/ISteamRemoteStorage/GetPublishedFileDetails/v1/";
    std::vector<nlohmann::json> out;
    out.reserve(ids.size());
    for (std::size_t start = 0; start < ids.size(); start += DETAILS_BATCH) {
        const std::size_t end = std::min(ids.size(), start + DETAILS_BATCH);
        std::vector<std::pair<std::string, std::string>> fields{{"itemcount", std::to_string(end - start)}};
        for (std::size_t i = start; i < end; ++i) {
            fields.emplace_back("publishedfileids[" + std::to_string(i - start) + "]", ids[i]);
        }
        // Not caught here: one failed batch loses the whole result, so a caller never gets a list
        // shorter than its ids.
        const nlohmann::json body = post_for_json(http, url, fields, t, timeout);
        // Matched by id: an answer in another order, or without some ids, still fits.
        std::map<std::string, nlohmann::json> by_id;
        if (const auto response = body.find("response"); response != body.end() && response->is_object()) {
            if (const auto list = response->find("publishedfiledetails");
                list != response->end() && list->is_array()) {
                for (const nlohmann::json& details : *list) {
                    if (details.is_object()) {
                        // `emplace` keeps the first entry should an id come twice.
                        by_id.emplace(id_of(details), details);
                    }
                }
            }
        }
        for (std::size_t i = start; i < end; ++i) {
            const auto found = by_id.find(ids[i]);
            // An id without an answer still gets an entry, which keeps the indexes in step. Its
            // result is not 1, so is_collection_details says no to it and fill_queued_details
            // skips it.
            out.push_back(found != by_id.end() ? found->second
                                               : nlohmann::json{{"publishedfileid", ids[i]}, {"result", 9}});
        }
    }
    return out;
}

AddressList read_items_named(HttpClient& http, std::string_view text, const TextLookup& t,
                             std::string_view community_base)
{
    const AddressList named = read_address_list(text, community_base);
    std::vector<std::string> named_ids;
    for (const QueueEntry& entry : named.items) {
        named_ids.push_back(entry.id);
    }
    std::vector<nlohmann::json> details;
    try {
        // Asks about all named ids together; `details[i]` then belongs to `named.items[i]`.
        details = fetch_details_batched(http, named_ids, t);
    } catch (const std::exception&) {
        details.clear();  // each counts as an item: its own download says what is wrong
    }
    AddressList list;
    list.rejected = named.rejected;
    std::vector<QueueEntry> items;
    for (std::size_t i = 0; i < named.items.size(); ++i) {
        const QueueEntry& entry = named.items[i];
        // The index test is for the failed call above, which leaves `details` empty: every entry
        // is then queued as a plain item.
        if (i >= details.size() || !is_collection_details(details[i])) {
            items.push_back(entry);
            continue;
        }
        CollectionItems collection;
        try {
            // A collection whose own call fails is listed as unreadable and adds no items; the
            // other entries are still read.
            collection = read_collection_items(http, entry.id, t);
        } catch (const std::exception&) {
            list.unreadable.push_back(entry.id);
            continue;
        }
        list.unreadable.insert(list.unreadable.end(), collection.unreadable.begin(),
                               collection.unreadable.end());
        list.left_out.insert(list.left_out.end(), collection.left_out.begin(), collection.left_out.end());
        for (const std::string& id : collection.item_ids) {
            // Items from a collection have no address in the text the user gave, so one is built
            // from the id.
            items.push_back({id, std::string(community_base) + "/sharedfiles/filedetails/?id=" + id});
        }
    }
    // Each item once, in the order first named (a collection may hold an item named on its own).
    std::set<std::string> seen;
    for (QueueEntry& item : items) {
        // The item is moved only when its id is new. If the text names item 5 and then a
        // collection holding 4 and 5, the list is 5, 4.
        if (seen.insert(item.id).second) {
            list.items.push_back(std::move(item));
        }
    }
    return list;
}

void fill_queued_details(HttpClient& http, std::vector<QueueEntry>& items, const TextLookup& t,
                         const std::function<std::string(const std::string&)>& game_name)
{
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const QueueEntry& item : items) {
        ids.push_back(item.id);
    }
    // A failed call throws before any entry has been changed.
    const std::vector<nlohmann::json> details = fetch_details_batched(http, ids, t);
    std::map<std::string, std::string> games;
    for (std::size_t i = 0; i < items.size() && i < details.size(); ++i) {
        const nlohmann::json& found = details[i];
        if (number_of(found, "result", 0) != 1) {
            continue;  // its download says what Steam answers
        }
        QueuedItemDetails& shown = items[i].details;
        // A title that is missing or no string leaves the entry's present one as it is.
        if (const auto title = found.find("title"); title != found.end() && title->is_string()) {
            shown.title = title->get<std::string>();
        }
        // A negative size is raised to 0 before the cast, which would otherwise turn -1 into the
        // largest 64-bit number.
        shown.bytes = static_cast<std::uint64_t>(std::max(0LL, number_of(found, "file_size", 0)));
        try {
            // Details without a usable app id cost only the game's name; title and size are
            // already set and stay.
            shown.app_id = details_app_id(found);
        } catch (const std::exception&) {
            shown.app_id.clear();
        }
        if (!shown.app_id.empty()) {
            // `game_name` is called once per app id: ten queued items of one game need one lookup,
            // and an empty name is remembered too.
            const auto [game, added] = games.try_emplace(shown.app_id);
            if (added) {
                game->second = game_name(shown.app_id);
            }
            shown.game = game->second;
        }
    }
}

}  // namespace bkf
