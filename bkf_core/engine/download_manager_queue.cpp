// The download queue below the window and the windowless mode: items wait in the queue's file and
// run one at a time through start_download. The next item starts when a download of the queue
// ends (on its worker, after the pipeline let go of everything) or when something asks the queue
// to go on; one start at a time, under the queue's lock.
#include <algorithm>
#include <exception>
#include <set>

#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "engine/workshop_collection.h"
#include "engine/workshop_metadata.h"

namespace bkf {

namespace {

// How the queue records a session that has ended.
QueueState outcome_of(const nlohmann::ordered_json& snapshot, bool cancelled)
{
    if (snapshot.value("state", std::string()) == STATE_COMPLETED) {
        return QueueState::completed;
    }
    return cancelled ? QueueState::cancelled : QueueState::failed;
}

}  // namespace

std::size_t DownloadManager::queue_downloads(const std::vector<QueueEntry>& items)
{
    const std::size_t added = queue_->add(items);
    _advance_queue();
    return added;
}

void DownloadManager::resume_queue()
{
    _advance_queue();
}

void DownloadManager::set_queue_scope(std::optional<std::set<std::string>> ids)
{
    std::lock_guard guard(sessions_lock_);
    queue_scope_ = std::move(ids);
}

void DownloadManager::_advance_queue(std::optional<QueueEnd> ended)
{
    std::lock_guard guard(queue_mutex_);
    // The ended entry is finished on its own when nothing starts after it.
    struct FinishLeft {
        DownloadQueue& queue;
        std::optional<QueueEnd>& ended;
        ~FinishLeft()
        {
            if (ended) {
                try {
                    queue.finish(ended->id, ended->outcome);
                } catch (const std::exception&) {
                    // The file could not be written: the entry stays as the file has it.
                }
            }
        }
    } finish_left{*queue_, ended};
    while (!closing_ && !active_download_id()) {
        // Items that need the account wait until the others are done, so that the user is asked
        // for the account once, and the anonymous ones of a game can run together.
        std::set<std::string> account_items;
        std::optional<std::set<std::string>> scope;
        {
            std::lock_guard sessions_guard(sessions_lock_);
            account_items = account_first_items_;
            scope = queue_scope_;
        }
        std::optional<QueueEntry> next;
        try {
            if (ended) {
                next = queue_->finish_and_start_next(ended->id, ended->outcome, account_items, scope);
                ended.reset();
            } else {
                next = queue_->start_next(account_items, scope);
            }
        } catch (const std::exception&) {
            return;  // nothing more can start now (a failed write of the file does not throw)
        }
        if (!next) {
            return;
        }
        try {
            const nlohmann::ordered_json started = start_download(next->address);
            if (closing_) {
                queue_->put_back(next->id);
                return;
            }
            const std::lock_guard jobs_guard(queue_jobs_mutex_);
            queue_jobs_[next->id] = started.value("jobId", std::string());
            return;
        } catch (const BusyError&) {
            queue_->put_back(next->id);  // the user's own download came first
            return;
        } catch (const std::exception&) {
            queue_->finish(next->id, QueueState::failed);  // an address that names no item
        }
    }
}

void DownloadManager::_on_download_ended(const std::string& session_id)
{
    std::string queue_id;
    {
        // Waits for the start that made this session to record it.
        const std::lock_guard guard(queue_mutex_);
        const std::lock_guard jobs_guard(queue_jobs_mutex_);
        for (const auto& [id, job] : queue_jobs_) {
            if (job == session_id) {
                queue_id = id;
            }
        }
    }
    if (queue_id.empty()) {
        _advance_queue();  // a download the user started outside the queue: the queue goes on
        return;
    }
    const std::shared_ptr<DownloadSession> session = _find_session(session_id);
    bool cancelled = false;
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
    if (session) {
        {
            std::lock_guard guard(session->lock);
            cancelled = session->cancel_requested;
        }
        snapshot = session->snapshot();
    }
    if (closing_) {
        try {
            queue_->put_back(queue_id);  // stopped by the program's end: it runs at the next start
        } catch (const std::exception&) {
            // The file could not be written: the entry stays as the file has it.
        }
        return;
    }
    _advance_queue(QueueEnd{queue_id, outcome_of(snapshot, cancelled)});
}

bool DownloadManager::_is_queue_job(const std::string& session_id) const
{
    // Waits for the start that made this session to record it.
    const std::lock_guard guard(queue_mutex_);
    const std::lock_guard jobs_guard(queue_jobs_mutex_);
    return std::any_of(queue_jobs_.begin(), queue_jobs_.end(),
                       [&session_id](const auto& job) { return job.second == session_id; });
}

QueuedAddresses DownloadManager::queue_addresses(std::string_view text, bool queue_one_item,
                                                 bool with_required)
{
    const TextLookup t = _text_lookup();
    const AddressList named = read_address_list(text, community_base_url());
    AddressList list = read_items_named(*http_, text, t, community_base_url());
    QueuedAddresses queued;
    std::vector<std::string> ids;
    for (const QueueEntry& item : list.items) {
        ids.push_back(item.id);
    }
    std::vector<QueueEntry> required;
    if (with_required && !ids.empty()) {
        std::set<std::string> in_queue;  // what already waits or runs is not counted again
        for (const QueueEntry& entry : queue_->entries()) {
            if (entry.state == QueueState::waiting || entry.state == QueueState::running) {
                in_queue.insert(entry.id);
            }
        }
        for (const RequiredItem& item : required_items_of(ids).to_fetch()) {
            if (in_queue.contains(item.id)) {
                continue;
            }
            QueueEntry entry{item.id, workshop_item_url(item.id)};
            entry.details = {item.title, item.app_id, item.game, item.bytes};
            required.push_back(std::move(entry));
            queued.required.push_back(item.id);
        }
    }
    if (!queue_one_item && required.empty() && named.items.size() == 1 && named.rejected.empty() &&
        list.items.size() == 1 && list.items.front().id == named.items.front().id &&
        list.unreadable.empty() && list.left_out.empty()) {
        queued.one_item = true;  // the caller starts it
        queued.items = 1;
        return queued;
    }
    queued.items = list.items.size();
    queued.rejected = std::move(list.rejected);
    queued.unreadable = std::move(list.unreadable);
    queued.left_out = std::move(list.left_out);
    queued.up_to_date = up_to_date_items(ids);
    std::erase_if(list.items, [&queued](const QueueEntry& item) {
        return std::find(queued.up_to_date.begin(), queued.up_to_date.end(), item.id) !=
               queued.up_to_date.end();
    });
    // Queued in one step, so that the required items of an item's game share its SteamCMD run;
    // their details came with the report.
    _fill_details(list.items);
    list.items.insert(list.items.end(), required.begin(), required.end());
    queued.added = queue_downloads(list.items);
    return queued;
}

RequiredReport DownloadManager::required_items_of(const std::vector<std::string>& ids)
{
    return describe_required_items(
        *http_, _library_index_copy(), ids, _text_lookup(),
        [this](const std::string& app_id) {
            return fetch_app_name(*http_, app_id, AppNameCache{library_->app_name_cache, sessions_lock_},
                                  hooks_.api_timeout);
        },
        hooks_.api_timeout);
}

std::size_t DownloadManager::queue_with_details(std::vector<QueueEntry> items)
{
    _fill_details(items);
    return items.empty() ? 0 : queue_downloads(items);
}

void DownloadManager::_fill_details(std::vector<QueueEntry>& items)
{
    if (items.empty()) {
        return;
    }
    try {
        fill_queued_details(*http_, items, _text_lookup(), [this](const std::string& app_id) {
            return fetch_app_name(*http_, app_id, AppNameCache{library_->app_name_cache, sessions_lock_},
                                  hooks_.api_timeout);
        });
    } catch (const std::exception&) {
        // Shown by id until each runs: its download says what is wrong.
    }
}

nlohmann::ordered_json DownloadManager::queue_snapshot() const
{
    const std::vector<QueueEntry> entries = queue_->entries();
    std::map<std::string, std::string> jobs;
    {
        const std::lock_guard guard(queue_jobs_mutex_);
        jobs = queue_jobs_;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QueueEntry& entry : entries) {
        nlohmann::ordered_json item{
            {"id", entry.id}, {"address", entry.address}, {"state", queue_state_name(entry.state)}};
        if (const auto job = jobs.find(entry.id); job != jobs.end() && entry.state != QueueState::waiting) {
            item["jobId"] = job->second;
        }
        put_details(item, entry.details);
        list.push_back(std::move(item));
    }
    return list;
}

bool DownloadManager::remove_from_queue(const std::string& id)
{
    if (!queue_->remove(id)) {
        return false;
    }
    _forget_batch_item(id);
    return true;
}

std::size_t DownloadManager::remove_from_queue(const std::vector<std::string>& ids)
{
    const std::vector<std::string> removed = queue_->remove(ids);
    for (const std::string& id : removed) {
        _forget_batch_item(id);
    }
    return removed.size();
}

std::optional<std::string> DownloadManager::take_queue_write_error()
{
    return queue_->take_write_error();
}

bool DownloadManager::move_to_front_of_queue(const std::string& id)
{
    return queue_->move_to_front(id);
}

void DownloadManager::clear_finished_from_queue()
{
    queue_->clear_finished();
}

}  // namespace bkf
