#include "engine/workshop_collection.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/workshop_metadata.h"

namespace bkf {

namespace {

constexpr int COLLECTION_FILE_TYPE = 2;

// A whole number from a member that Steam writes as a number or as text; `fallback` otherwise.
long long number_of(const nlohmann::json& object, const char* key, long long fallback)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_number_integer()) {
        return it->get<long long>();
    }
    if (it->is_string()) {
        try {
            return std::stoll(it->get<std::string>());
        } catch (const std::exception&) {
            return fallback;
        }
    }
    return fallback;
}

std::string id_of(const nlohmann::json& object)
{
    const auto it = object.find("publishedfileid");
    if (it == object.end()) {
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    return it->is_number_unsigned() ? std::to_string(it->get<unsigned long long>()) : std::string();
}

nlohmann::json post_for_json(HttpClient& http, std::string_view path,
                             const std::vector<std::pair<std::string, std::string>>& fields,
                             const TextLookup& t, std::chrono::milliseconds timeout)
{
    const HttpResponse response = post_to_steam_api(http, path, fields, t, timeout);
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
    return nullptr;
}

}  // namespace

std::vector<std::pair<std::string, bool>> collection_children(const nlohmann::json& entry)
{
    std::vector<std::pair<std::string, bool>> out;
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
        list.push_back({number_of(child, "sortorder", 0), list.size(), std::move(id),
                        number_of(child, "filetype", 0) == COLLECTION_FILE_TYPE});
    }
    std::sort(list.begin(), list.end(), [](const Child& a, const Child& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    });
    out.reserve(list.size());
    for (Child& child : list) {
        out.emplace_back(std::move(child.id), child.collection);
    }
    return out;
}

CollectionItems read_collection(HttpClient& http, const std::string& id, const TextLookup& t,
                                std::chrono::milliseconds timeout)
{
    constexpr std::string_view url = "/ISteamRemoteStorage/GetCollectionDetails/v1/";
    CollectionItems result;
    std::set<std::string> seen_collections{id};
    std::set<std::string> seen_items;
    const auto read = [&](const std::string& collection) {
        const nlohmann::json body = post_for_json(
            http, url, {{"collectioncount", "1"}, {"publishedfileids[0]", collection}}, t, timeout);
        ++result.collections_read;
        return collection_children(entry_for(body, collection));
    };
    const auto top = read(id);
    if (top.empty()) {
        return result;
    }
    result.is_collection = true;
    // Depth first, so a nested collection's items stand where the collection stands: a stack of
    // (children, next position) walks the tree in order without recursion.
    std::vector<std::pair<std::vector<std::pair<std::string, bool>>, std::size_t>> stack;
    stack.emplace_back(top, 0);
    while (!stack.empty()) {
        auto& [children, next] = stack.back();
        if (next == children.size()) {
            stack.pop_back();
            continue;
        }
        const auto [child, is_collection] = children[next++];
        if (is_collection) {
            if (seen_collections.size() < COLLECTIONS_LIMIT && seen_collections.insert(child).second) {
                auto nested = read(child);
                stack.emplace_back(std::move(nested), 0);
            }
        } else if (seen_items.insert(child).second) {
            result.item_ids.push_back(child);
        }
    }
    return result;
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
        const nlohmann::json body = post_for_json(http, url, fields, t, timeout);
        // Matched by id: an answer in another order, or without some ids, still fits.
        std::map<std::string, nlohmann::json> by_id;
        if (const auto response = body.find("response"); response != body.end() && response->is_object()) {
            if (const auto list = response->find("publishedfiledetails");
                list != response->end() && list->is_array()) {
                for (const nlohmann::json& details : *list) {
                    if (details.is_object()) {
                        by_id.emplace(id_of(details), details);
                    }
                }
            }
        }
        for (std::size_t i = start; i < end; ++i) {
            const auto found = by_id.find(ids[i]);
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
    std::vector<QueueEntry> items;
    for (const QueueEntry& entry : named.items) {
        CollectionItems collection;
        try {
            collection = read_collection(http, entry.id, t);
        } catch (const std::exception&) {
            collection.is_collection = false;  // the item's own download says what is wrong
        }
        if (!collection.is_collection) {
            items.push_back(entry);
            continue;
        }
        for (const std::string& id : collection.item_ids) {
            items.push_back({id, std::string(community_base) + "/sharedfiles/filedetails/?id=" + id});
        }
    }
    // Each item once, in the order first named (a collection may hold an item named on its own).
    AddressList list;
    list.rejected = named.rejected;
    for (QueueEntry& item : items) {
        const bool seen = std::any_of(list.items.begin(), list.items.end(),
                                      [&item](const QueueEntry& kept) { return kept.id == item.id; });
        if (!seen) {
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
    const std::vector<nlohmann::json> details = fetch_details_batched(http, ids, t);
    std::map<std::string, std::string> games;
    for (std::size_t i = 0; i < items.size() && i < details.size(); ++i) {
        const nlohmann::json& found = details[i];
        if (number_of(found, "result", 0) != 1) {
            continue;  // its download says what Steam answers
        }
        QueuedItemDetails& shown = items[i].details;
        if (const auto title = found.find("title"); title != found.end() && title->is_string()) {
            shown.title = title->get<std::string>();
        }
        shown.bytes = static_cast<std::uint64_t>(std::max(0LL, number_of(found, "file_size", 0)));
        try {
            shown.app_id = details_app_id(found);
        } catch (const std::exception&) {
            shown.app_id.clear();
        }
        if (!shown.app_id.empty()) {
            const auto [game, added] = games.try_emplace(shown.app_id);
            if (added) {
                game->second = game_name(shown.app_id);
            }
            shown.game = game->second;
        }
    }
}

}  // namespace bkf
