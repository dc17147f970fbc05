// The manager's construction, text lookup, starting, observing and cancelling downloads, the
// default output root and the Steam account.
#include "engine/download_manager.h"

#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "engine/engine_texts.h"
#include "engine/partial_download.h"
#include "engine/steamcmd_location.h"
#include "i18n/builtin_texts.h"
#include "i18n/language_store.h"
#include "i18n/text_lookup.h"
#include "library/library_index.h"
#include "library/normalised_path.h"
#include "net/http_client.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "storage/app_folders.h"
#include "storage/file_ops.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// The first source that is set and not empty, then trimmed: the environment variables in order,
// then the saved value. Empty when none has a value.
std::string first_account_value(std::initializer_list<const char*> names, const std::string& saved = {})
{
    // A variable that is set but empty is passed over: with BKF_STEAM_USERNAME="" and
    // STEAM_USERNAME=" user1 " the result is "user1". Emptiness is tested before trimming, so a
    // variable holding only blanks still ends the search and gives an empty string.
    for (const char* name : names) {
        const auto value = platform::environment_variable(name);
        if (value && !value->empty()) {
            return trim_whitespace(*value);
        }
    }
    return trim_whitespace(saved);
}

}  // namespace

// Without a `writable_root` the app data folder is used. The body loads routes, index, account and
// queue from below `writable_root_`, so that member has to be set by the initialiser list first.
DownloadManager::DownloadManager(std::shared_ptr<LanguageStore> language_store, fs::path runtime_root,
                                 fs::path public_output_root, std::optional<fs::path> writable_root,
                                 FolderOpener folder_opener, EngineHooks hooks)
    : language_store_(std::move(language_store)),
      runtime_root_(std::move(runtime_root)),
      public_output_root_(std::move(public_output_root)),
      writable_root_(writable_root ? std::move(*writable_root) : app_data_root()),
      library_(std::make_unique<Library>()),
      folder_opener_(std::move(folder_opener)),
      hooks_(std::move(hooks))
{
    library_->game_routes = load_game_routes(writable_root_);
    library_->library_index = load_library_index(writable_root_);
    const SteamAccount saved = load_steam_account(writable_root_);
    // Only the user name can fall back on a saved value. The password and the guard code come from
    // the environment or from `set_steam_account`, which hands nothing but the name to storage.
    steam_account_username_ = first_account_value({"BKF_STEAM_USERNAME", "STEAM_USERNAME"}, saved.username);
    steam_account_password_ = first_account_value({"BKF_STEAM_PASSWORD", "STEAM_PASSWORD"});
    steam_guard_code_ = first_account_value({"BKF_STEAM_GUARD_CODE", "STEAM_GUARD_CODE"});
    http_ = std::make_shared<HttpClient>();
    queue_ = std::make_unique<DownloadQueue>(writable_root_ / "config" / "download_queue.json");
}

// Worker threads hold a plain `this`, so each must have ended before the members go. The order
// matters: bar new workers, cancel what is active, then join; joining first would wait for whole
// downloads.
DownloadManager::~DownloadManager()
{
    {
        // From here on no worker starts: an item of the queue cancelled below waits for the next
        // start of the program.
        std::lock_guard guard(workers_mutex_);
        // `start_download` tests this flag under the same mutex that guards its push into
        // `workers_`. A start therefore either has its worker in the list swapped out below, or
        // sees the flag and launches none.
        closing_ = true;
    }
    // The ids are collected first because `cancel_download` takes `sessions_lock_` itself and may
    // spend a while stopping a process; neither may happen inside the loop that holds this lock.
    std::vector<std::string> active;
    {
        std::lock_guard guard(sessions_lock_);
        for (const auto& [id, session] : sessions_) {
            if (session->is_active()) {
                active.push_back(id);
            }
        }
    }
    for (const std::string& id : active) {
        cancel_download(id);
    }
    // Joining happens on a swapped-out list, without `workers_mutex_`: a worker that is just
    // ending could still reach `start_download`, which needs that mutex, and the join would then
    // never return.
    std::vector<Worker> workers;
    {
        std::lock_guard guard(workers_mutex_);
        workers.swap(workers_);
    }
    // A download that is already delivering refuses the cancellation, so for it this join waits
    // until the files are in place and the session has ended.
    for (Worker& worker : workers) {
        if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
}

// The caller holds `workers_mutex_`. Workers still running are left in the list, so a call never
// waits for a download.
void DownloadManager::_join_finished_workers_locked()
{
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.finished->load()) {
            return false;
        }
        // The join must come before the entry is erased: destroying a `std::thread` that is still
        // joinable terminates the program.
        if (worker.thread.joinable()) {
            worker.thread.join();  // it has returned from its body: this does not wait
        }
        return true;
    });
}

// Merges three layers, later ones winning: built-in English, the built-in table of the language,
// then the language store's texts. A key found only in English stays English; one found in all
// three takes the store's text.
nlohmann::ordered_json DownloadManager::texts(const std::optional<std::string>& language) const
{
    const std::string code = language ? *language : language_store_->default_language();
    nlohmann::ordered_json merged = FALLBACK_TEXTS.table_json("en");
    for (const auto& layer :
         {FALLBACK_TEXTS.table_json(code), nlohmann::ordered_json(language_store_->texts_for(code))}) {
        // A layer that is no JSON object has no keys to merge; the texts of the layers beneath it
        // remain.
        if (!layer.is_object()) {
            continue;
        }
        for (const auto& [key, value] : layer.items()) {
            merged[key] = value;
        }
    }
    return merged;
}

std::string DownloadManager::t(std::string_view key, const std::optional<std::string>& language) const
{
    return text_in_language(*language_store_, key, language);
}

std::string DownloadManager::phase_message(std::string_view phase,
                                           const std::optional<std::string>& language) const
{
    return t(phase_message_key(phase), language);
}

// Registers the session first and starts its worker afterwards, so `_run_download` can find it by
// id. A bad address or a second item throws; a worker that cannot be started does not, and shows
// as a failed session in the returned snapshot.
nlohmann::ordered_json DownloadManager::start_download(const std::string& workshop_url)
{
    const std::optional<std::string> file_id = extract_published_file_id(workshop_url);
    if (workshop_url.empty() || !file_id) {
        throw InvalidUrlError(t("invalidUrl"));
    }
    // Where SteamCMD comes from, for the diagnostics (a few looks at the disk, before the lock).
    const SteamcmdSource steamcmd = find_steamcmd(runtime_root_);
    std::shared_ptr<DownloadSession> session;
    {
        std::lock_guard guard(sessions_lock_);
        // The test and the new id set below share one hold of `sessions_lock_`, so two
        // simultaneous calls cannot both find the place free. An id whose session has ended or is
        // gone does not block a start.
        if (active_download_id_) {
            const auto found = sessions_.find(*active_download_id_);
            if (found != sessions_.end() && found->second->is_active()) {
                // Compared by file id, not by address: asking again for the running item, even
                // through a differently written address, returns the running session instead of
                // the busy error.
                if (found->second->file_id == *file_id) {
                    return found->second->snapshot();
                }
                throw BusyError(t("busyDownload"));
            }
        }
        // The session's lock is nested inside `sessions_lock_` here. Code that took the two in the
        // opposite order could deadlock with this.
        session = std::make_shared<DownloadSession>(new_session_id(), workshop_url, *file_id);
        {
            std::lock_guard session_guard(session->lock);
            session->phase_message = phase_message(PHASE_METADATA);
            session->access.status = ACCESS_CHECKING;
            session->access.message = phase_message(PHASE_CHECKING_ACCESS);
            session->diagnostics.steamcmd_origin = steamcmd_origin_name(steamcmd.origin);
            session->diagnostics.steamcmd_folder = path_to_utf8(steamcmd.folder);
        }
        sessions_[session->id] = session;
        active_download_id_ = session->id;
    }
    try {
        std::lock_guard guard(workers_mutex_);
        // Thrown as a `system_error` so that it takes the same path as a thread that could not be
        // started: the registered session is ended and the active id released.
        if (closing_) {
            throw std::system_error(std::make_error_code(std::errc::operation_canceled), "closing");
        }
        _join_finished_workers_locked();
        workers_.reserve(workers_.size() + 1);  // the push below cannot throw once the thread runs
        // Shared by the thread and its `Worker` entry, so the flag stays valid whichever of the
        // two lets go first.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([this, id = session->id, finished] {
            _run_download(id);
            try {
                _on_download_ended(id);
            } catch (...) {
                // No exception leaves a worker: the queue stays as it is, and the next download's
                // end (or resume_queue) moves it on.
            }
            // Set last on purpose. Were it set before `_on_download_ended`, a `start_download`
            // reached from there could take its own thread for finished and try to join itself.
            finished->store(true);
        });
        workers_.push_back(Worker{std::move(thread), std::move(finished)});
    } catch (const std::system_error& error) {
        // No thread could be started: the session ends at once instead of staying queued.
        _end_with_error(*session, error.what());
        // The failed session is no longer active, so another call may have put its own id here in
        // the meantime; only this session's id is cleared.
        std::lock_guard guard(sessions_lock_);
        if (active_download_id_ == session->id) {
            active_download_id_.reset();
        }
    }
    return session->snapshot();
}

// Gives null for an empty or unknown id. The shared pointer keeps the session alive after
// `sessions_lock_` is released, so callers work on it without that lock.
std::shared_ptr<DownloadSession> DownloadManager::_find_session(const std::string& session_id) const
{
    if (session_id.empty()) {
        return nullptr;
    }
    std::lock_guard guard(sessions_lock_);
    const auto found = sessions_.find(session_id);
    return found == sessions_.end() ? nullptr : found->second;
}

std::optional<nlohmann::ordered_json> DownloadManager::get_session(const std::string& session_id)
{
    const std::shared_ptr<DownloadSession> session = _find_session(session_id);
    if (!session) {
        return std::nullopt;
    }
    return session->snapshot();
}

std::optional<DownloadManager::SessionUpdate> DownloadManager::wait_for_session(
    const std::string& session_id, std::uint64_t seen, std::chrono::milliseconds limit)
{
    const std::shared_ptr<DownloadSession> session = _find_session(session_id);
    if (!session) {
        return std::nullopt;
    }
    // The change count is taken before the snapshot. A change between the two makes the snapshot
    // newer than its count, which at worst repeats an update; the other way round, that change
    // would count as seen without having been delivered.
    const std::uint64_t changes = session->wait_for_change(seen, limit);
    return SessionUpdate{session->snapshot(), changes};
}

// Returns false when there is nothing to cancel: unknown id, session already ended, or delivery
// begun. Otherwise it marks the session, stops the process, tidies the folders and frees the
// active place.
bool DownloadManager::cancel_download(const std::string& session_id)
{
    const std::shared_ptr<DownloadSession> session = _find_session(session_id);
    if (!session) {
        return false;
    }
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(session->lock);
        // After `begin_delivery` succeeds, `_deliver_if_arrived` no longer looks for a
        // cancellation, so one accepted here could remove folders while the files are being put in
        // place.
        if ((session->state != STATE_QUEUED && session->state != STATE_RUNNING) || session->delivering) {
            return false;
        }
        // `state` is left alone: the worker sees this flag and ends the session through
        // `_end_cancelled`.
        session->cancel_requested = true;
        session->phase = PHASE_FAILED;
        session->phase_message = t("cancelledStatus");
        session->access.status = ACCESS_UNKNOWN;
        session->access.message = t("cancelledAccess");
        process = session->process_handle;
    }
    // Stopped without the session's lock, because the worker needs that lock for its progress
    // updates and to store the exit code.
    if (process) {
        stop_process(*process, CANCEL_GRACE);
    }
    try {
        std::string app_id;
        bool direct_output = false;
        {
            std::lock_guard guard(session->lock);
            app_id = session->item.app_id;
            direct_output = session->direct_output;
        }
        // The paths are built from the app id, so a cancellation that comes before it is known
        // skips the folder clean-up.
        if (!app_id.empty()) {
            const RuntimePaths paths = _runtime_paths(*session);
            // What arrived is kept for the next try of the item, which carries on from there.
            const std::uint64_t kept = keep_partial_download(paths);
            // Zero means nothing was kept, so the item's download folder can go. Otherwise it
            // stays, and the byte count is stored before the message is built from the session.
            if (kept == 0) {
                remove_path_safe(paths.runtime_download_item_root);
            } else {
                {
                    std::lock_guard guard(session->lock);
                    session->partial_kept_bytes = kept;
                }
                const std::string message = _cancelled_message(*session);
                {
                    std::lock_guard guard(session->lock);
                    session->phase_message = message;
                }
                session->notify_changed();
            }
            // The link goes before the folder it points to. Both removals follow
            // `keep_partial_download`, since files that arrived through the link lie in the item
            // folder.
            remove_path_safe(paths.runtime_content_root);
            // `direct_output` is set only when the item folder was missing or empty at mounting,
            // so this removes what the run brought and not an earlier copy.
            if (direct_output) {
                remove_path_safe(paths.output_folder);
            }
            // Empty item and game folders go, also those made for a run without the link.
            _cleanup_output_parent(paths.output_folder);
        }
    } catch (...) {
        // The cancellation stands even when the clean-up could not finish.
    }
    {
        std::lock_guard guard(sessions_lock_);
        if (active_download_id_ == session->id) {
            active_download_id_.reset();
        }
    }
    return true;
}

std::optional<std::string> DownloadManager::active_download_id() const
{
    std::lock_guard guard(sessions_lock_);
    return active_download_id_;
}

fs::path DownloadManager::get_public_output_root() const
{
    std::lock_guard guard(sessions_lock_);
    return public_output_root_;
}

// The folder is created and tested before the lock is taken; on failure the exception leaves the
// previous root in force.
fs::path DownloadManager::set_public_output_root(const fs::path& path)
{
    const fs::path normalised = normalise_path(path);
    std::error_code error;
    fs::create_directories(normalised, error);
    if (error || !fs::is_directory(normalised, error) || !can_write_to(normalised)) {
        // The `outputRootUnwritable` sentence in the current language, with the folder.
        std::string text = t("outputRootUnwritable");
        const std::string folder = path_to_utf8(normalised);
        // The search resumes behind the inserted folder, so a folder whose own name contains
        // "{path}" is not replaced again without end. With a match at 7 and a folder of 9
        // characters, it goes on at 16.
        for (auto at = text.find("{path}"); at != std::string::npos;
             at = text.find("{path}", at + folder.size())) {
            text.replace(at, 6, folder);
        }
        throw OsError(text);
    }
    std::lock_guard guard(sessions_lock_);
    public_output_root_ = normalised;
    return normalised;
}

// Tells only whether a password and a guard code are held, never their values.
nlohmann::ordered_json DownloadManager::steam_account_snapshot() const
{
    std::lock_guard guard(sessions_lock_);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["username"] = steam_account_username_;
    out["hasPassword"] = !steam_account_password_.empty();
    out["hasGuardCode"] = !steam_guard_code_.empty();
    return out;
}

nlohmann::ordered_json DownloadManager::set_steam_account(const std::string& username,
                                                          const std::string& password,
                                                          const std::string& guard_code)
{
    const std::string name = trim_whitespace(username);
    const std::string typed_password = trim_whitespace(password);
    {
        std::lock_guard guard(sessions_lock_);
        // The dialog never shows the password again, so an empty password for the same account keeps
        // the one held; clear_steam_account forgets it.
        if (!typed_password.empty() || name != steam_account_username_) {
            steam_account_password_ = typed_password;
        }
        // Assigned after the comparison above, which needs the old name. With "user1" held,
        // "user2" and an empty password drops the old password. The guard code has no such rule:
        // an empty one replaces the one held.
        steam_account_username_ = name;
        steam_guard_code_ = trim_whitespace(guard_code);
    }
    if (!name.empty()) {
        save_steam_account(writable_root_, name);
    } else {
        // The `bkf::` is needed: the member function of the same name, which takes no arguments,
        // would otherwise hide the free one.
        bkf::clear_steam_account(writable_root_);
    }
    return steam_account_snapshot();
}

nlohmann::ordered_json DownloadManager::clear_steam_account()
{
    {
        // Cleared separately because `set_steam_account` keeps the password when the name is
        // unchanged: with no name held, the empty call below would count as the same account. The
        // lock is released before that call, which takes it again.
        std::lock_guard guard(sessions_lock_);
        steam_account_password_.clear();
    }
    return set_steam_account({}, {}, {});
}

SteamAccountProfile DownloadManager::_steam_account_profile() const
{
    // All three values are copied under one hold of the lock, so a profile never mixes two
    // accounts.
    std::lock_guard guard(sessions_lock_);
    return {steam_account_username_, steam_account_password_, steam_guard_code_};
}

RuntimePaths DownloadManager::_runtime_paths(DownloadSession& session)
{
    // Works on a copy of the item, so the session's lock is not held while the output root is
    // resolved.
    WorkshopItem item;
    {
        std::lock_guard guard(session.lock);
        item = session.item;
    }
    const fs::path game_root = resolve_game_output_root(item.app_id, item.app_name);
    return make_runtime_paths(runtime_root_, item.app_id, item.app_name, session.file_id, item.title,
                              game_root);
}

}  // namespace bkf
