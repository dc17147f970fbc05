// The queue's SteamCMD runs for several items of one game (steamcmd_batch.h). The run is made by the
// worker of the queue's running item, anonymously, for it and the items of the same game waiting
// behind it. Each item the run downloads is taken out of SteamCMD's content folder as soon as its
// result line says so, into a holding folder beside SteamCMD's own; when the item's turn comes, its
// download puts those files in place and files them like any other. An item the run did not bring
// (a failure, a refusal, a run cut short) runs on its own under the usual rules, and is never given
// to a batch again.
#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_queue.h"
#include "engine/download_session.h"
#include "engine/item_folder_swap.h"
#include "engine/item_freshness.h"
#include "engine/log_reading.h"
#include "engine/steam_fields.h"
#include "engine/steamcmd_batch.h"
#include "engine/workshop_collection.h"
#include "engine/workshop_metadata.h"
#include "platform/tree_size.h"
#include "storage/file_ops.h"
#include "text/path_text.h"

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

// The queue's items that wait or run: what a run held for them stays held.
std::set<std::string> queued_items(const std::vector<QueueEntry>& entries)
{
    std::set<std::string> ids;
    for (const QueueEntry& entry : entries) {
        if (entry.state == QueueState::waiting || entry.state == QueueState::running) {
            ids.insert(entry.id);
        }
    }
    return ids;
}

// A folder a shared run held for the item before the program ended, when it holds bytes and was
// written no earlier than Steam's last change of the item (so it is that version); empty otherwise.
fs::path held_before(const fs::path& held_root, const std::string& id, std::int64_t steam_time)
{
    const fs::path held = held_root / id;
    std::error_code ec;
    if (!is_steam_id(id) || !fs::is_directory(fs::symlink_status(held, ec)) || !holds_bytes(held)) {
        return {};
    }
    const auto written = fs::last_write_time(held, ec);
    if (ec) {
        return {};
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    return steam_time > 0 && seconds >= steam_time ? held : fs::path();
}

}  // namespace

bool DownloadManager::_file_batch_item(const std::string& running_session, const std::string& id)
{
    fs::path held;
    nlohmann::json details;
    {
        // The item is held like a worker holds its item while it is filed, so that no download of
        // the same item works on its folder meanwhile.
        std::lock_guard guard(sessions_lock_);
        const auto folder = batch_delivered_.find(id);
        const auto known = batch_details_.find(id);
        if (folder == batch_delivered_.end() || known == batch_details_.end() || item_holders_.contains(id)) {
            return false;
        }
        held = folder->second;
        details = known->second;
        item_holders_[id] = running_session;
    }
    bool filed = false;
    try {
        if (hooks_.before_record) {
            hooks_.before_record(running_session);
        }
        DownloadSession item(running_session + "-" + id, std::string(), id);
        const std::string app_id = details_app_id(details);
        apply_workshop_details(
            item, details, app_id,
            fetch_app_name(*http_, app_id, AppNameCache{library_->app_name_cache, sessions_lock_},
                           hooks_.api_timeout),
            _text_lookup());
        // An item Steam's details refuse, or one without files, is left to its turn, which says why
        // or fetches it again.
        if (item.state != STATE_FAILED && holds_bytes(held)) {
            const RuntimePaths paths = _runtime_paths(item);
            fs::create_directories(paths.output_folder.parent_path());
            recover_item_folder_swap(paths.output_folder);
            replace_item_folder(held, paths.output_folder);
            {
                std::lock_guard guard(sessions_lock_);
                batch_delivered_.erase(id);
                batch_filed_[id] = paths.output_folder;
            }
            filed = true;
            // In the index as soon as its folder is in place: a kill from here on finds it there.
            _record_download(item, paths);
        }
    } catch (const std::exception&) {
        // Left as it is: its turn puts it in place, or fetches it again.
    }
    std::lock_guard guard(sessions_lock_);
    item_holders_.erase(id);
    item_released_.notify_all();
    return filed;
}

bool DownloadManager::_deliver_from_batch(DownloadSession& session, const RuntimePaths& paths)
{
    if (!_is_queue_job(session.id)) {
        return false;  // the user's own download of the item fetches it afresh
    }
    fs::path held;
    {
        std::lock_guard guard(sessions_lock_);
        if (const auto filed = batch_filed_.find(session.file_id); filed != batch_filed_.end()) {
            held = filed->second;
            batch_filed_.erase(filed);
        }
    }
    if (!held.empty()) {
        // The run's filing put the item in the library already: its turn reports it.
        if (held != paths.output_folder || !holds_bytes(held)) {
            return false;
        }
        session.mark_completed(path_to_utf8(held), t("supportedAccess"), phase_message(PHASE_COMPLETED));
        return true;
    }
    {
        std::lock_guard guard(sessions_lock_);
        const auto found = batch_delivered_.find(session.file_id);
        if (found != batch_delivered_.end()) {
            held = found->second;
            batch_delivered_.erase(found);
        }
    }
    if (held.empty()) {
        // What a shared run held for it before the program ended (killed after the item arrived,
        // before its turn) is its delivery, unless Steam changed the item since.
        std::int64_t steam_time = 0;
        {
            std::lock_guard guard(session.lock);
            steam_time = session.item.time_updated;
        }
        held = held_before(runtime_root_ / HELD_FOLDER, session.file_id, steam_time);
        if (held.empty()) {
            return false;
        }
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

void DownloadManager::_keep_batch_details(const std::vector<std::string>& ids)
{
    std::vector<nlohmann::json> details;
    try {
        details = fetch_details_batched(*http_, ids, _text_lookup(), hooks_.api_timeout);
    } catch (const std::exception&) {
        return;  // each asks for its own when its turn comes
    }
    std::lock_guard guard(sessions_lock_);
    for (std::size_t i = 0; i < ids.size() && i < details.size(); ++i) {
        if (steam_number(details[i], "result") == 1) {
            batch_details_[ids[i]] = std::move(details[i]);
        }
    }
}

void DownloadManager::_drop_current_items(std::vector<std::string>& ids)
{
    std::vector<nlohmann::json> details;
    {
        std::lock_guard guard(sessions_lock_);
        for (const std::string& id : ids) {
            if (const auto known = batch_details_.find(id); known != batch_details_.end()) {
                details.push_back(known->second);
            }
        }
    }
    for (const ItemFreshness& item : item_freshness(_library_index_copy(), details)) {
        if (item.freshness == Freshness::up_to_date) {
            std::erase(ids, item.id);  // its turn reports it current
            std::lock_guard guard(sessions_lock_);
            batch_details_.erase(item.id);
        }
    }
}

void DownloadManager::_forget_batch_item(const std::string& id)
{
    fs::path held;
    {
        std::lock_guard guard(sessions_lock_);
        batch_details_.erase(id);
        batch_filed_.erase(id);  // in the library already: it stays there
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
               !batch_delivered_.contains(id) && !batch_filed_.contains(id) &&
               (!queue_scope_ || queue_scope_->contains(id));
    };
    std::vector<std::string> ids{session.file_id};
    const std::vector<QueueEntry> entries = queue_->entries();
    const fs::path held_root = runtime_root_ / HELD_FOLDER;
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

    {
        // What an earlier run held for items that have left the queue since goes; what it held
        // for items still queued (also before the program ended) stays for their turns.
        std::set<fs::path> kept;
        {
            std::lock_guard guard(sessions_lock_);
            for (const auto& [id, folder] : batch_delivered_) {
                kept.insert(folder);
            }
        }
        const std::set<std::string> queued = queued_items(entries);
        std::error_code ec;
        for (fs::directory_iterator it(held_root, ec), end; !ec && it != end; it.increment(ec)) {
            if (!kept.contains(it->path()) && !queued.contains(path_to_utf8(it->path().filename()))) {
                remove_path_safe(it->path());
            }
        }
        fs::create_directories(held_root);
    }

    // The others' details, asked for together, so that each can be filed as soon as it arrives and
    // its turn needs no call of its own.
    _keep_batch_details(std::vector<std::string>(ids.begin() + 1, ids.end()));
    _drop_current_items(ids);
    if (ids.size() < 2) {
        return false;  // the others are current: this item runs on its own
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
    bool filed_any = false;
    BatchRunHooks hooks;
    hooks.stall_limit = hooks_.stall_limit;
    // The same signs of life as a single item's run: bytes and files in the game's folders of
    // SteamCMD's downloads and content areas.
    const auto measure = [&paths, &content_root] {
        return std::pair{platform::tree_measure(paths.runtime_download_app_root),
                         platform::tree_measure(content_root)};
    };
    auto last_measure = measure();
    hooks.working = [&measure, &last_measure] {
        const auto now = measure();
        const bool changed = now != last_measure;
        last_measure = now;
        return changed;
    };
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
                {
                    std::lock_guard guard(sessions_lock_);
                    batch_delivered_[result.file_id] = held;
                }
                // The running item is delivered by its own download, after the run.
                if (result.file_id != session.file_id && _file_batch_item(session.id, result.file_id)) {
                    filed_any = true;
                }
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
    // The library index is saved once for the items filed during the run, however it ends.
    const auto save_index = [this, &filed_any] {
        try {
            if (filed_any) {
                _save_library_index();
            }
        } catch (const std::exception&) {
            // The items are in place with their markers; the index is saved with the next item.
        }
    };
    try {
        follow_steamcmd_batch(*process, hooks);
    } catch (...) {
        save_index();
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
    {
        // Details are kept only for the items whose turn uses them.
        std::lock_guard guard(sessions_lock_);
        std::erase_if(batch_details_, [this](const auto& known) {
            return !batch_delivered_.contains(known.first) && !batch_filed_.contains(known.first);
        });
    }
    save_index();
    // The items Steam refused to the anonymous login run with the account, after the others.
    const LogDelta log = read_log_delta(paths.workshop_log, size_error ? 0 : log_start, LogTail::include);
    const std::vector<std::string> refused = refused_items_in_log(log.text, ids);
    std::lock_guard guard(sessions_lock_);
    account_first_items_.insert(refused.begin(), refused.end());
    return true;
}

}  // namespace bkf
