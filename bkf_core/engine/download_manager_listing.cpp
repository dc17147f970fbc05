// The manager's game library: listing with reconciliation, relocating a game and opening folders.
// Each operation takes the manager's lock only to copy or change the manager's state and hands the
// rest to the library's functions, which walk, move and open without any lock.
#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "library/folder_opening.h"
#include "library/game_relocation.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "library/library_listing.h"

namespace bkf {

namespace fs = std::filesystem;

std::vector<GameEntry> DownloadManager::list_game_entries()
{
    GameFolderCounts counts;
    fs::path public_root;
    GameRoutes routes;
    nlohmann::ordered_json index;
    FoldersInUse in_use;
    {
        std::lock_guard guard(sessions_lock_);
        public_root = public_output_root_;
        routes = library_->game_routes;
        in_use = _folders_in_use_locked({});
        index = library_->library_index;
    }
    // The walk of every indexed game folder runs without the lock, on a copy of the index.
    if (hooks_.during_library_walk) {
        hooks_.during_library_walk();
    }
    nlohmann::ordered_json reconciled = index;
    if (bkf::reconcile_library_index(reconciled, public_root, routes, in_use, &counts)) {
        std::lock_guard guard(sessions_lock_);
        if (library_->library_index == index) {
            library_->library_index = reconciled;
            try {
                _write_library_index_locked(library_->library_index, writable_root_);
            } catch (const std::exception&) {
                // The index in memory is reconciled; the file is written again with the next change.
            }
        } else {
            // A download was recorded during the walk: that index stays, and the next listing
            // reconciles it.
            reconciled = library_->library_index;
        }
    }
    return bkf::list_game_entries(public_root, routes, reconciled, in_use, &counts);
}

GameEntry DownloadManager::set_game_output_root(const std::string& game_key, const std::string& app_id,
                                                const std::string& app_name, const fs::path& chosen_path)
{
    // The move between the two listings runs without the manager's lock, so polls of the sessions
    // go on while a game is copied to another volume. Downloads are started from the same thread
    // as a relocation, so none of this game can start while it moves; one already in progress
    // makes the relocation refuse before anything moves.
    GameRelocationHooks hooks;
    hooks.list_game_entries = [this] { return list_game_entries(); };
    hooks.store_game_route = [this](const std::string& route_app_id, const std::string& route_app_name,
                                    const fs::path& root) {
        std::lock_guard guard(sessions_lock_);
        return _store_game_route_locked(library_->game_routes, writable_root_, route_app_id, route_app_name,
                                        root);
    };
    hooks.folders_in_use = [this] {
        std::lock_guard guard(sessions_lock_);
        return _folders_in_use_locked({});
    };
    return bkf::set_game_output_root(hooks, game_key, app_id, app_name, chosen_path);
}

void DownloadManager::open_path_in_explorer(const fs::path& path)
{
    bkf::open_path_in_explorer(path, folder_opener_);
}

void DownloadManager::open_download_folder(const std::string& session_id)
{
    const std::shared_ptr<DownloadSession> session = _find_session(session_id);
    if (!session) {
        throw NotFoundError("Session not found");
    }
    const nlohmann::ordered_json snapshot = session->snapshot();
    const auto found = snapshot.find("downloadPath");
    const std::string download_path =
        found != snapshot.end() && found->is_string() ? found->get<std::string>() : std::string();
    bkf::open_download_folder(download_path, folder_opener_);
}

}  // namespace bkf
