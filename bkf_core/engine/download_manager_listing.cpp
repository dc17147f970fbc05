// The manager's game library: listing with reconciliation, relocating a game and opening folders.
// Each operation takes the manager's lock only to copy or change the manager's state and hands the
// rest to the library's functions, which walk, move and open without any lock.
#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "library/folder_opening.h"
#include "library/game_relocation.h"
#include "library/game_routes.h"
#include "library/library_listing.h"

namespace bkf {

namespace fs = std::filesystem;

bool DownloadManager::_reconcile_library_index(const FoldersInUse& in_use, GameFolderCounts* counts)
{
    std::lock_guard guard(sessions_lock_);
    try {
        return bkf::_reconcile_library_index_locked(library_->library_index, writable_root_,
                                                    public_output_root_, library_->game_routes, in_use,
                                                    counts);
    } catch (const std::exception&) {
        // The index in memory is reconciled; the file is written again with the next change. The
        // library is still listed.
        return true;
    }
}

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
        _reconcile_library_index(in_use, &counts);
        index = library_->library_index;
    }
    return bkf::list_game_entries(public_root, routes, index, in_use, &counts);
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
