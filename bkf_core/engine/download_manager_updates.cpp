// Updates of the library: Steam's details of the library's items, asked in batches, against the
// time of the last change each item's marker recorded at its delivery.
#include <exception>
#include <set>

#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "engine/item_freshness.h"
#include "engine/workshop_collection.h"
#include "text/path_text.h"

namespace bkf {

namespace {

// How the library's copies of `ids` stand against Steam's details now.
std::vector<ItemFreshness> ask_steam(HttpClient& http, const nlohmann::ordered_json& index,
                                     const std::vector<std::string>& ids, const TextLookup& t,
                                     std::chrono::milliseconds timeout)
{
    // With nothing to ask about, no request goes out.
    if (ids.empty()) {
        return {};
    }
    return item_freshness(index, fetch_details_batched(http, ids, t, timeout));
}

}  // namespace

// The copy lets callers work through the index and wait for Steam without holding the lock. It is
// a snapshot: an item delivered afterwards does not show in it.
nlohmann::ordered_json DownloadManager::_library_index_copy() const
{
    std::lock_guard guard(sessions_lock_);
    return library_->library_index;
}

// Asks about every item of the library and sorts the answers by freshness. An exception from the
// request goes on to the caller, and as queueing comes last, nothing has been queued by then.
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
        } else if (item.freshness == Freshness::not_on_steam) {
            check.not_on_steam.push_back(item.id);
        } else if (item.freshness == Freshness::changed || item.freshness == Freshness::damaged) {
            // Damaged copies are counted as updates too, since a new download mends them in the
            // same way. A freshness that none of these branches names is left out of the result.
            check.queued.push_back(item.id);
            ++check.updates_per_game[item.game_key];
            check.game_of_queued[item.id] = item.game_key;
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

// Answers with those of the given ids that need no download, in the order given. An id named twice
// comes back twice: 5, 7, 5 with only 5 current gives 5, 5.
std::vector<std::string> DownloadManager::up_to_date_items(const std::vector<std::string>& ids)
{
    const nlohmann::ordered_json index = _library_index_copy();
    std::set<std::string> held;
    for (const LibraryItem& item : library_items(index)) {
        held.insert(item.id);
    }
    // An id the library does not hold cannot be current, so Steam is not asked about it.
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

// Ends a queue job at once when the library's copy is current. It relies on the item's time of
// change, so the session's metadata must be filled in first.
bool DownloadManager::_report_if_current(DownloadSession& session)
{
    if (!_is_queue_job(session.id)) {
        return false;  // the user's own download of an item fetches it again
    }
    std::int64_t steam_time = 0;
    {
        std::lock_guard guard(session.lock);
        steam_time = session.item.time_updated;
    }
    // Without a time from Steam there is nothing to compare, so the item is downloaded.
    if (steam_time <= 0) {
        return false;
    }
    const nlohmann::ordered_json index = _library_index_copy();
    // Shaped like one record of the fetched details, so the comparison used for whole batches
    // serves here without another request.
    const nlohmann::json details{
        {"publishedfileid", session.file_id}, {"result", 1}, {"time_updated", steam_time}};
    const std::vector<ItemFreshness> found = item_freshness(index, {details});
    if (found.empty() || found.front().freshness != Freshness::up_to_date) {
        return false;
    }
    // The folder to show comes from the library's entry. If no entry matches, the answer is false
    // and the usual download follows.
    for (const LibraryItem& item : library_items(index)) {
        if (item.id == session.file_id) {
            session.mark_completed(path_to_utf8(item.folder), t("supportedAccess"), t("itemUpToDate"));
            return true;
        }
    }
    return false;
}

}  // namespace bkf
