// The engine's front object: owns the download sessions and runs one download at a time on a
// worker thread, looks up the user's texts, holds the Steam account, the per-game routes and the
// library index. The window and the self-test talk to nothing else of the engine.
//
// Locks: `sessions_lock` (re-entrant) guards the sessions, the active id, the default output root,
// the account, the app-name cache, the routes and the library index. It may be held while a
// session's lock is taken, never the other way round. Operations named `*_locked` expect the
// caller to hold it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_constants.h"
#include "engine/address_list.h"
#include "engine/download_queue.h"
#include "engine/progress_tracking.h"
#include "engine/required_report.h"
#include "engine/runtime_folder.h"
#include "engine/steamcmd.h"
#include "library/folders_in_use.h"
#include "library/game_entry.h"
#include "library/library_listing.h"
#include "platform/folder_opener.h"

namespace bkf {

class DownloadSession;
class HttpClient;
class LanguageStore;
struct DownloadManagerLibrary;

// `start_download` refusals; the text is the user's message.
class InvalidUrlError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
class BusyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a change of the library index is saved at once, or by a later save of several.
enum class IndexSave { now, later };

// What a check for updates found.
struct UpdateCheck {
    // The items Steam changed since their delivery, and those a file of whose delivery is missing
    // or cut, in the library's order; each is in the queue.
    std::vector<std::string> queued;
    // The items delivered at the time Steam gives now.
    std::vector<std::string> up_to_date;
    // The items of the library that Steam no longer shows (removed, hidden): their files stay.
    std::vector<std::string> not_on_steam;
    // Per game (its key in the library, as GameEntry::game_key): how many of its items are queued
    // (changed or damaged).
    std::map<std::string, std::size_t> updates_per_game;
    // The game (its key) of each queued item.
    std::map<std::string, std::string> game_of_queued;
};

// What the owner of a manager may put into its download workers; each is optional.
struct EngineHooks {
    // Starts the reader threads of every SteamCMD run (plain threads when empty).
    ThreadStarter start_thread;
    // Called by a download's worker with the session id right before it records a download whose
    // files are in place, with no lock held.
    std::function<void(const std::string& session_id)> before_record;
    // Called by a download's worker with the session id and the run's number (2 or more) right
    // before it runs SteamCMD again to carry on after Steam's timeout, with no lock held.
    std::function<void(const std::string& session_id, int run)> before_resumed_run;
    // Called by a listing of the game library, on the listing's thread, as it walks the indexed
    // game folders to reconcile the index with the disk.
    std::function<void()> during_library_walk;
    // How long a SteamCMD run may show no sign of life before it is stopped.
    std::chrono::milliseconds stall_limit = STEAMCMD_STALL_LIMIT;
    // The time limit of the item details and game name requests, for connecting and for each wait
    // for data.
    std::chrono::milliseconds api_timeout = STEAM_API_TIMEOUT;
};

class DownloadManager {
public:
    DownloadManager(std::shared_ptr<LanguageStore> language_store, std::filesystem::path runtime_root,
                    std::filesystem::path public_output_root,
                    std::optional<std::filesystem::path> writable_root = std::nullopt,
                    FolderOpener folder_opener = system_folder_opener(), EngineHooks hooks = {});
    // Cancels the downloads still running and waits for their workers, so no worker outlives the
    // manager.
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Texts: built-in English, then the built-in table of the language, then the language file's.
    nlohmann::ordered_json texts(const std::optional<std::string>& language = std::nullopt) const;
    std::string t(std::string_view key, const std::optional<std::string>& language = std::nullopt) const;
    std::string phase_message(std::string_view phase,
                              const std::optional<std::string>& language = std::nullopt) const;

    // Starts a download (or returns the snapshot of the active one for the same item). Throws
    // InvalidUrlError or BusyError with the user's text.
    nlohmann::ordered_json start_download(const std::string& workshop_url);
    // The snapshot of a session, or nothing for an empty or unknown id.
    std::optional<nlohmann::ordered_json> get_session(const std::string& session_id);
    // What a wait for a session gives: its snapshot and how many changes it had announced then.
    struct SessionUpdate {
        nlohmann::ordered_json snapshot;
        std::uint64_t changes = 0;
    };
    // Waits up to `limit` until the session announces a change after the `seen` changes of an
    // earlier update (0 the first time), then returns its snapshot at once; after the limit the
    // snapshot as it stands. Nothing for an empty or unknown id.
    std::optional<SessionUpdate> wait_for_session(const std::string& session_id, std::uint64_t seen,
                                                  std::chrono::milliseconds limit);
    // Cancels an active session; stops its SteamCMD (terminate, up to CANCEL_GRACE, then kill).
    // False for a session that is not active, and for one whose files are already being put in
    // place: that download completes.
    bool cancel_download(const std::string& session_id);
    // The id of the download in progress; cleared once its worker has finished with it.
    std::optional<std::string> active_download_id() const;

    // The queue (download_manager_queue.cpp): items wait, and run one at a time through
    // start_download as soon as nothing else runs; an item that ends (completed, failed or
    // cancelled) makes way for the next. The queue is kept in the writable root, so a restart
    // goes on with it (resume_queue). Each call returns at once: the downloads run on workers.
    //
    // Adds the items not already waiting or running, at the end; the number added.
    std::size_t queue_downloads(const std::vector<QueueEntry>& items);
    // queue_downloads, with what Steam says of each item asked first (one details call per batch of
    // items, and each game's name): the entries then show their titles and games, and the items of
    // one game share a SteamCMD run. Blocking (it asks Steam).
    std::size_t queue_with_details(std::vector<QueueEntry> items);
    // Queues the items a pasted text names (addresses or ids, see read_address_list), each
    // collection among them read into its items, with what Steam says of each (one details call
    // per batch of items); the items complete in the library as Steam has them now are not queued
    // (`up_to_date`). Without `queue_one_item`, a text that names one item and nothing else
    // queues nothing (`one_item` says so: the caller starts it as a download of its own); with it,
    // the item is queued and `one_item` is false.
    // With `with_required`, each item's required items that are missing from the library or have
    // an update are queued with it (and share its SteamCMD run when of its game); the text then
    // never counts as one item when it brings any.
    // Blocking (it asks Steam): the window calls it on a worker.
    QueuedAddresses queue_addresses(std::string_view text, bool queue_one_item = true,
                                    bool with_required = false);
    // The items `ids` require and how the library holds each (see describe_required_items).
    // Blocking (it asks Steam): the window calls it on a worker.
    RequiredReport required_items_of(const std::vector<std::string>& ids);
    // Starts the first waiting item when nothing runs (after a restart, or after a download the
    // user started outside the queue).
    void resume_queue();
    // From now on only the queue's entries among `ids` start (and share a SteamCMD run); the
    // others wait for a later run of the program. std::nullopt, the default: every entry. A
    // windowless run that queues its own items sets it, so that it runs nothing it was not asked.
    void set_queue_scope(std::optional<std::set<std::string>> ids);
    // The entries, in order: {"id", "address", "state" (waiting, running, completed, failed,
    // cancelled), "jobId" (the session of this run, when it has one), and what Steam said of the
    // item when it was queued: "title", "appId", "game", "bytes" (each when known)}. Never waits
    // for the queue's file or for a download to start.
    nlohmann::ordered_json queue_snapshot() const;
    // The error of a write of the queue's file that failed, once (the queue carries on in memory
    // meanwhile); none when every write since the last call succeeded. The window says so.
    std::optional<std::string> take_queue_write_error();
    bool remove_from_queue(const std::string& id);
    // Each of `ids` that does not run, in one write of the queue's file; how many went.
    std::size_t remove_from_queue(const std::vector<std::string>& ids);
    bool move_to_front_of_queue(const std::string& id);
    void clear_finished_from_queue();

    // Updates (download_manager_updates.cpp). Both wait for Steam's answers: a window calls them
    // on a worker. They take the manager's lock only to copy the library index.
    //
    // Asks Steam for the details of every item of the library index (one call per DETAILS_BATCH
    // items), queues (queue_downloads) the items that changed since their delivery and the damaged
    // ones (a delivered file missing or cut), and says what it found. Throws with the user's text
    // when Steam cannot be asked; nothing is queued then.
    UpdateCheck check_for_updates();
    // The items among `ids` complete in the library at the time Steam gives now (in the order of
    // `ids`). Only the ids the library holds are asked about; none when Steam cannot be asked.
    std::vector<std::string> up_to_date_items(const std::vector<std::string>& ids);

    std::filesystem::path get_public_output_root() const;
    std::filesystem::path set_public_output_root(const std::filesystem::path& path);

    // {"username", "hasPassword", "hasGuardCode"}; never the secrets themselves.
    nlohmann::ordered_json steam_account_snapshot() const;
    // An empty password for the account already held keeps the password held (the account dialog
    // never shows it again); another name, or clear_steam_account, drops it.
    nlohmann::ordered_json set_steam_account(const std::string& username, const std::string& password = {},
                                             const std::string& guard_code = {});
    nlohmann::ordered_json clear_steam_account();

    // Output routes (per game).
    std::filesystem::path resolve_game_output_root(const std::string& app_id, const std::string& app_name);
    void remember_game_output_root(const std::string& app_id, const std::string& app_name,
                                   const std::filesystem::path& root_path);

    // The game library and opening folders (download_manager_listing.cpp). They take the manager's
    // lock only for short steps (copying and storing its state); nothing is walked, moved, counted
    // or opened under it, so get_session, start and cancel keep answering during a long listing or
    // move. The window runs the listing and the move on a worker thread.
    //
    // The game entries, sorted by name, after reconciling the index with the disk (a copy of it,
    // walked without the lock; stored unless a download was recorded meanwhile). The folders of
    // the download in progress are left alone.
    std::vector<GameEntry> list_game_entries();
    // Moves the game's folder into the chosen root and makes that root the game's route; returns the
    // game's entry afterwards. Throws OsError when the root cannot be used, when a download of the
    // game (or one whose game is not known yet) is in progress (nothing moves then), when the move
    // fails or the routes file cannot be written.
    GameEntry set_game_output_root(const std::string& game_key, const std::string& app_id,
                                   const std::string& app_name, const std::filesystem::path& chosen_path);
    // Opens the path in the file manager. Throws NotFoundError (text: the normalised path) when
    // nothing is there, OsError when the file manager cannot be started.
    void open_path_in_explorer(const std::filesystem::path& path);
    // Opens a download's item folder. Throws NotFoundError "Session not found" for an unknown id,
    // and NotFoundError when the download has no folder or it is gone.
    void open_download_folder(const std::string& session_id);

    const std::filesystem::path& runtime_root() const { return runtime_root_; }
    const std::filesystem::path& writable_root() const { return writable_root_; }

    // For the pipeline and the tests.
    SteamAccountProfile _steam_account_profile() const;
    std::shared_ptr<DownloadSession> _find_session(const std::string& session_id) const;
    RuntimePaths _runtime_paths(DownloadSession& session);
    void _run_download(const std::string& session_id);

private:
    using Library = DownloadManagerLibrary;

    // Pipeline steps (download_pipeline.cpp and download_attempt.cpp).
    struct LoginMode;
    struct AttemptOutcome;
    enum class ModeOutcome { ended, next_mode };
    enum class AfterFailure { retry, next_mode, ended };
    enum class TimeoutStep { not_a_timeout, carry_on, give_up, run_limit };
    void _run_pipeline(const std::shared_ptr<DownloadSession>& session);
    // The item's details and its folders in the output area; none when the download has ended.
    std::optional<RuntimePaths> _prepare_download(DownloadSession& session);
    // SteamCMD's folders made ready for a run of this item (after its details are known).
    void _tidy_runtime_for(DownloadSession& session, const RuntimePaths& paths);
    // The queue's runs for several items (download_manager_batch.cpp). A queued item whose game has
    // more items waiting runs with them in one SteamCMD run; each item the run downloads is held
    // until its own turn, which then only puts its files in place. True when a run was made.
    bool _run_queue_batch(const std::shared_ptr<DownloadSession>& session, const RuntimePaths& paths);
    // Files an item the run downloaded as soon as it arrived: put in its item folder with its
    // marker; the library index is saved after the run, once for all. False when it was left held.
    bool _file_batch_item(const std::string& running_session, const std::string& id);
    // Puts the files a batch run downloaded for this item in place, or reports the item the run's
    // filing already put there; false when it has none.
    bool _deliver_from_batch(DownloadSession& session, const RuntimePaths& paths);
    bool _is_queue_job(const std::string& session_id) const;
    // A queued item the library already holds as Steam has it now (a batch run filed it before the
    // program ended, or it was downloaded since it was queued) ends completed, "up to date", with
    // no download; false for any other.
    bool _report_if_current(DownloadSession& session);
    // Asks Steam in one call for the details of the items given to a batch run (but the running one).
    void _keep_batch_details(const std::vector<std::string>& ids);
    // Takes out of a batch run's items those the library already holds as Steam has them now.
    void _drop_current_items(std::vector<std::string>& ids);
    // What a batch run holds for an item that left the queue goes.
    void _forget_batch_item(const std::string& id);
    ModeOutcome _run_mode(const std::shared_ptr<DownloadSession>& session, const RuntimePaths& paths,
                          const LoginMode& mode, bool further_mode, bool& direct_download_tried);
    AttemptOutcome _run_attempt(const std::shared_ptr<DownloadSession>& session, const RuntimePaths& paths,
                                const LoginMode& mode);
    bool _mount_item_folder(DownloadSession& session, const RuntimePaths& paths);
    void _unmount_item_folder(DownloadSession& session, const RuntimePaths& paths);
    // Where a run's files arrive: the item folder through the link, or SteamCMD's content folder.
    std::filesystem::path _delivered_folder(DownloadSession& session, const RuntimePaths& paths);
    // SteamCMD said the item is downloaded, did not say it timed out, and its files are there.
    bool _files_delivered(DownloadSession& session, const RuntimePaths& paths);
    bool _deliver_if_arrived(DownloadSession& session, const RuntimePaths& paths, bool anonymous);
    TimeoutStep _after_timeout(DownloadSession& session, const RuntimePaths& paths,
                               const AttemptOutcome& outcome, const platform::TreeMeasure& before);
    AfterFailure _after_failed_attempt(DownloadSession& session, const RuntimePaths& paths,
                                       const LoginMode& mode, int attempt, bool further_mode,
                                       bool& unknown_runtime_restart_used, bool& direct_download_tried);
    void _finish_success(DownloadSession& session, const RuntimePaths& paths, bool anonymous);
    void _end_cancelled(DownloadSession& session);
    void _end_with_error(DownloadSession& session, const std::string& error_text);
    void _cleanup_direct_output_mount(const RuntimePaths& paths);
    void _record_download(DownloadSession& session, const RuntimePaths& paths,
                          IndexSave save = IndexSave::now);
    // One worker at a time works on an item's folders: a download started right after a
    // cancellation of the same item waits (queued) until the cancelled worker has let go.
    bool _claim_item(DownloadSession& session);
    void _release_item(DownloadSession& session);

    // `timeout_message` replaces the sentence of a download that ended on Steam's timeout.
    void _fail_final(DownloadSession& session, bool anonymous,
                     const std::optional<SteamAccountProfile>& profile = std::nullopt,
                     const std::optional<std::string>& timeout_message = std::nullopt);
    // The sentence of a download that stopped short with `kept` bytes kept for the next try; nothing
    // when none are kept.
    std::optional<std::string> _kept_download_message(DownloadSession& session, TimeoutStep step,
                                                      std::uint64_t kept);
    // The item's next download with an account configured starts with the account.
    void _remember_account_first(DownloadSession& session);
    // The cancelled status, with what is kept for the next try.
    std::string _cancelled_message(DownloadSession& session);
    std::function<std::string(std::string_view)> _text_lookup() const;

    // Units of the engine, called with this manager's state (download_manager_units.cpp).
    void _populate_metadata(DownloadSession& session);
    void _refresh_progress(DownloadSession& session, const RuntimePaths& paths, LogTail tail = LogTail::hold,
                           DiskMeasure disk = DiskMeasure::walk);
    bool _try_direct_download_fallback(DownloadSession& session, const RuntimePaths& paths);
    void _reset_retry_state(DownloadSession& session);
    bool _has_lock_signal(DownloadSession& session);
    bool _has_restriction_signal(DownloadSession& session);
    bool _has_login_signal(DownloadSession& session);
    bool _is_unknown_delivery_failure(DownloadSession& session);

    // The library's operations (download_manager_library.cpp).
    void _write_game_metadata(const std::filesystem::path& game_folder, const std::string& app_id,
                              const std::string& app_name, const std::filesystem::path& root_path);
    void _write_item_metadata(const std::filesystem::path& item_folder, const std::string& app_id,
                              const std::string& app_name, const std::string& file_id,
                              const std::string& title, std::int64_t time_updated);
    // Records the item in the library index (takes the manager's lock); with IndexSave::later the
    // index is saved by a later _save_library_index.
    void _remember_library_item(const std::string& app_id, const std::string& app_name,
                                const std::filesystem::path& root_path,
                                const std::filesystem::path& game_folder, const std::string& file_id,
                                const std::string& title, const std::filesystem::path& item_folder,
                                std::int64_t time_updated, IndexSave save = IndexSave::now);
    void _save_library_index();
    void _cleanup_output_parent(const std::filesystem::path& item_folder);
    // The folders of the downloads in progress, except the one with this item folder.
    FoldersInUse _folders_in_use_locked(const std::filesystem::path& except_item_folder);

    std::shared_ptr<LanguageStore> language_store_;
    const std::filesystem::path runtime_root_;
    std::filesystem::path public_output_root_;
    const std::filesystem::path writable_root_;

    mutable std::recursive_mutex sessions_lock_;
    std::map<std::string, std::shared_ptr<DownloadSession>> sessions_;
    std::optional<std::string> active_download_id_;
    std::string steam_account_username_;
    std::string steam_account_password_;
    std::string steam_guard_code_;
    std::unique_ptr<Library> library_;
    std::shared_ptr<HttpClient> http_;
    const FolderOpener folder_opener_;
    const EngineHooks hooks_;
    // The item (file id) each worker works on, and the signal that one was let go; under
    // `sessions_lock_`.
    std::map<std::string, std::string> item_holders_;
    // Items Steam refused to an anonymous user: their next download with an account configured starts
    // with the account (under `sessions_lock_`).
    std::set<std::string> account_first_items_;
    // The items a batch run has been given (never given to another) and those it downloaded, with
    // the folder that holds their files until their turn; under `sessions_lock_`.
    std::set<std::string> batch_tried_items_;
    std::map<std::string, std::filesystem::path> batch_delivered_;
    // The items a batch run's filing put in the library, with their item folders, until their turn.
    std::map<std::string, std::filesystem::path> batch_filed_;
    // Steam's details of the items a batch run downloaded, asked for together after the run, so
    // that their turns need no call of their own; under `sessions_lock_`.
    std::map<std::string, nlohmann::json> batch_details_;
    // The queue's entries that may start (set_queue_scope); under `sessions_lock_`.
    std::optional<std::set<std::string>> queue_scope_;
    std::condition_variable_any item_released_;

    // One worker thread per download; a finished one is joined when the next download starts, so
    // a long-running window does not keep a thread per past download.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void _join_finished_workers_locked();
    std::mutex workers_mutex_;
    std::vector<Worker> workers_;
    // Set (under `workers_mutex_`) when the manager goes: no worker starts after it.
    std::atomic<bool> closing_{false};

    // The queue: its entries and file, the session of each entry started in this run (under
    // `queue_mutex_`, which also makes one start of the next entry at a time).
    // `ended`: the queue's entry whose download has just ended, and how; it is finished in the
    // same write of the queue's file that starts the next one.
    struct QueueEnd {
        std::string id;
        QueueState outcome;
    };
    // What Steam says of each item (title, game, size), where it answers; blocking.
    void _fill_details(std::vector<QueueEntry>& items);
    void _advance_queue(std::optional<QueueEnd> ended = std::nullopt);
    // The library's index as it is now, copied under the lock (download_manager_updates.cpp).
    nlohmann::ordered_json _library_index_copy() const;
    // A worker's download has ended: its entry (if it has one) is finished, and the next starts.
    void _on_download_ended(const std::string& session_id);
    std::unique_ptr<DownloadQueue> queue_;
    mutable std::mutex queue_mutex_;
    // Written under both locks, read under either: the snapshot takes only this one.
    mutable std::mutex queue_jobs_mutex_;
    std::map<std::string, std::string> queue_jobs_;
};

}  // namespace bkf
