// The queue's SteamCMD runs for several items of one game (steamcmd_batch.h). The run is made by the
// worker of the queue's running item, anonymously, for it and the items of the same game waiting
// behind it. Each item the run downloads is taken out of SteamCMD's content folder as soon as its
// result line says so, into a holding folder beside SteamCMD's own; when the item's turn comes, its
// download puts those files in place and files them like any other. An item the run did not bring
// (a failure, a refusal, a run cut short) runs on its own under the usual rules, and is never given
// to a batch again.
#include <algorithm>
#include <set>

#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_queue.h"
#include "engine/download_session.h"
#include "engine/item_folder_swap.h"
#include "engine/log_reading.h"
#include "engine/steamcmd_batch.h"
#include "engine/workshop_collection.h"
#include "storage/file_ops.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// Beside SteamCMD's own folders in the runtime folder: never one of SteamCMD's, so its clean-ups
// between runs do not touch it.
constexpr const char* HELD_FOLDER = "brackenfold-held";

bool holds_bytes(const fs::path& path)
{
    return path_entry_exists(path) && directory_holds_bytes(path);
}

}  // namespace

bool DownloadManager::_deliver_from_batch(DownloadSession& session, const RuntimePaths& paths)
{
    if (!_is_queue_job(session.id)) {
        return false;  // the user's own download of the item fetches it afresh
    }
    fs::path held;
    {
        std::lock_guard guard(sessions_lock_);
        const auto found = batch_delivered_.find(session.file_id);
        if (found == batch_delivered_.end()) {
            return false;
        }
        held = found->second;
        batch_delivered_.erase(found);
    }
    if (!holds_bytes(held)) {
        remove_path_safe(held);
        return false;
    }
    if (!session.begin_delivery()) {
        _end_cancelled(session);  // what was held stays for a later download of the item
        std::lock_guard guard(sessions_lock_);
        batch_delivered_.emplace(session.file_id, held);
        return true;
    }
    replace_item_folder(held, paths.output_folder);
    _finish_success(session, paths, true);
    return true;
}

void DownloadManager::_keep_batch_details(const std::string& running_item)
{
    std::vector<std::string> held;
    {
        std::lock_guard guard(sessions_lock_);
        for (const auto& [id, folder] : batch_delivered_) {
            if (id != running_item) {
                held.push_back(id);
            }
        }
    }
    std::vector<nlohmann::json> details;
    try {
        details = fetch_details_batched(*http_, held, _text_lookup(), hooks_.api_timeout);
    } catch (const std::exception&) {
        return;  // each asks for its own when its turn comes
    }
    std::lock_guard guard(sessions_lock_);
    for (std::size_t i = 0; i < held.size() && i < details.size(); ++i) {
        if (details[i].value("result", 0) == 1) {
            batch_details_[held[i]] = std::move(details[i]);
        }
    }
}

void DownloadManager::_forget_batch_item(const std::string& id)
{
    fs::path held;
    {
        std::lock_guard guard(sessions_lock_);
        batch_details_.erase(id);
        if (const auto found = batch_delivered_.find(id); found != batch_delivered_.end()) {
            held = found->second;
            batch_delivered_.erase(found);
        }
    }
    if (!held.empty()) {
        remove_path_safe(held);
    }
}

bool DownloadManager::_run_queue_batch(const std::shared_ptr<DownloadSession>& session_ptr,
                                       const RuntimePaths& paths)
{
    DownloadSession& session = *session_ptr;
    std::string app_id;
    {
        std::lock_guard guard(session.lock);
        app_id = session.item.app_id;
    }
    if (app_id.empty() || !_is_queue_job(session.id)) {
        return false;
    }
    const auto batchable = [this](const std::string& id) {
        return !account_first_items_.contains(id) && !batch_tried_items_.contains(id) &&
               !batch_delivered_.contains(id);
    };
    std::vector<std::string> ids{session.file_id};
    const std::vector<QueueEntry> entries = queue_->entries();
    {
        std::lock_guard guard(sessions_lock_);
        if (!batchable(session.file_id)) {
            return false;
        }
        for (const QueueEntry& entry : entries) {
            if (ids.size() >= STEAMCMD_BATCH_LIMIT) {
                break;
            }
            if (entry.state == QueueState::waiting && entry.details.app_id == app_id &&
                entry.id != session.file_id && batchable(entry.id)) {
                ids.push_back(entry.id);
            }
        }
        if (ids.size() < 2) {
            return false;
        }
        batch_tried_items_.insert(ids.begin(), ids.end());
    }

    const fs::path held_root = runtime_root_ / HELD_FOLDER;
    {
        // What an earlier run held for items that have left the queue since goes.
        std::set<fs::path> kept;
        {
            std::lock_guard guard(sessions_lock_);
            for (const auto& [id, folder] : batch_delivered_) {
                kept.insert(folder);
            }
        }
        std::error_code ec;
        for (fs::directory_iterator it(held_root, ec), end; !ec && it != end; it.increment(ec)) {
            if (!kept.contains(it->path())) {
                remove_path_safe(it->path());
            }
        }
        fs::create_directories(held_root);
    }

    std::error_code size_error;
    const std::uintmax_t log_start = fs::file_size(paths.workshop_log, size_error);
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(session.lock);
        if (session.cancel_requested) {
            return true;
        }
        session.phase = PHASE_STARTING;
        session.phase_message = phase_message(PHASE_STARTING);
        session.progress_mode = PROGRESS_DETERMINATE;
        session.progress_percent = 0.0;
        process = ChildProcess::start(steamcmd_batch_launch_spec(paths.steamcmd, app_id, ids));
        session.process_handle = process;
    }
    session.notify_changed();

    const fs::path content_root = paths.runtime_content_root.parent_path();
    std::size_t ended = 0;
    BatchRunHooks hooks;
    hooks.stall_limit = hooks_.stall_limit;
    hooks.cancelled = [&session] { return session.cancel_requested.load(); };
    hooks.on_result = [&](const BatchItemResult& result, std::string_view) {
        if (std::find(ids.begin(), ids.end(), result.file_id) == ids.end()) {
            return;
        }
        if (result.step == BatchStep::started) {
            std::lock_guard guard(session.lock);
            if (session.phase != PHASE_DOWNLOADING) {
                session.phase = PHASE_DOWNLOADING;
                session.phase_message = phase_message(PHASE_DOWNLOADING);
                session.notify_changed();
            }
            return;
        }
        const fs::path arrived = content_root / result.file_id;
        if (result.step == BatchStep::downloaded && holds_bytes(arrived)) {
            const fs::path held = held_root / result.file_id;
            try {
                remove_path_safe(held);
                fs::rename(arrived, held);
                std::lock_guard guard(sessions_lock_);
                batch_delivered_[result.file_id] = held;
            } catch (const std::exception&) {
                // Left where it is: the item's own run fetches it again.
            }
        }
        {
            std::lock_guard guard(session.lock);
            ++ended;
            session.progress_percent = 100.0 * static_cast<double>(ended) / static_cast<double>(ids.size());
        }
        session.notify_changed();
    };
    try {
        follow_steamcmd_batch(*process, hooks);
    } catch (...) {
        stop_process(*process, CANCEL_GRACE);
        std::lock_guard guard(session.lock);
        session.process_handle.reset();
        throw;
    }
    {
        std::lock_guard guard(session.lock);
        session.process_handle.reset();
        session.progress_mode = PROGRESS_INDETERMINATE;
        session.progress_percent = 0.0;
    }
    _keep_batch_details(session.file_id);
    // The items Steam refused to the anonymous login run with the account, after the others.
    const LogDelta log = read_log_delta(paths.workshop_log, size_error ? 0 : log_start, LogTail::include);
    const std::vector<std::string> refused = refused_items_in_log(log.text, ids);
    std::lock_guard guard(sessions_lock_);
    account_first_items_.insert(refused.begin(), refused.end());
    return true;
}

}  // namespace bkf
