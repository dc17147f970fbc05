// Updates of the library: Steam's details of the library's items, asked in batches, against the
// time of the last change each item's marker recorded at its delivery.
#include <exception>
#include <set>

#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "engine/item_freshness.h"
#include "engine/workshop_collection.h"

namespace bkf {

namespace {

// How the library's copies of `ids` stand against Steam's details now.
std::vector<ItemFreshness> ask_steam(HttpClient& http, const nlohmann::ordered_json& index,
                                     const std::vector<std::string>& ids, const TextLookup& t,
                                     std::chrono::milliseconds timeout)
{
    if (ids.empty()) {
        return {};
    }
    return item_freshness(index, fetch_details_batched(http, ids, t, timeout));
}

}  // namespace

nlohmann::ordered_json DownloadManager::_library_index_copy() const
{
    std::lock_guard guard(sessions_lock_);
    return library_->library_index;
}

UpdateCheck DownloadManager::check_for_updates()
{
    const nlohmann::ordered_json index = _library_index_copy();
    std::vector<std::string> ids;
    for (const LibraryItem& item : library_items(index)) {
        ids.push_back(item.id);
    }
    UpdateCheck check;
    std::vector<QueueEntry> changed;
    for (const ItemFreshness& item : ask_steam(*http_, index, ids, _text_lookup(), hooks_.api_timeout)) {
        if (item.freshness == Freshness::up_to_date) {
            check.up_to_date.push_back(item.id);
        } else if (item.freshness == Freshness::changed) {
            check.queued.push_back(item.id);
            ++check.updates_per_game[item.game_key];
            QueueEntry entry{item.id, workshop_item_url(item.id)};
            entry.details.app_id = item.app_id;  // so that the changed items of a game run together
            changed.push_back(std::move(entry));
        }
    }
    if (!changed.empty()) {
        queue_downloads(changed);
    }
    return check;
}

std::vector<std::string> DownloadManager::up_to_date_items(const std::vector<std::string>& ids)
{
    const nlohmann::ordered_json index = _library_index_copy();
    std::set<std::string> held;
    for (const LibraryItem& item : library_items(index)) {
        held.insert(item.id);
    }
    std::vector<std::string> asked;
    for (const std::string& id : ids) {
        if (held.count(id) != 0) {
            asked.push_back(id);
        }
    }
    std::set<std::string> current;
    try {
        for (const ItemFreshness& item :
             ask_steam(*http_, index, asked, _text_lookup(), hooks_.api_timeout)) {
            if (item.freshness == Freshness::up_to_date) {
                current.insert(item.id);
            }
        }
    } catch (const std::exception&) {
        return {};  // Steam cannot say: every item is downloaded, and its download says what is wrong
    }
    std::vector<std::string> found;
    for (const std::string& id : ids) {
        if (current.count(id) != 0) {
            found.push_back(id);
        }
    }
    return found;
}

}  // namespace bkf
