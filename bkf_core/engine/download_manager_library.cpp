// The manager's routes, library index and folder markers: each takes the manager's lock where
// needed and hands the manager's state to the library's functions.
#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "library/folder_cleanup.h"
#include "library/folder_markers.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "storage/file_ops.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

// Routes and the library index are shared state, so the methods that read or change them hold
// sessions_lock_ for the whole call into the library function. The two metadata writers work from
// their arguments alone and take no lock. _folders_in_use_locked turns the active sessions into a
// list of occupied folders, which _cleanup_output_parent passes on so that the clean-up knows what
// other downloads are using.
fs::path DownloadManager::resolve_game_output_root(const std::string& app_id, const std::string& app_name)
{
    std::lock_guard guard(sessions_lock_);
    return bkf::resolve_game_output_root(library_->game_routes, writable_root_, public_output_root_, app_id,
                                         app_name);
}

void DownloadManager::remember_game_output_root(const std::string& app_id, const std::string& app_name,
                                                const fs::path& root_path)
{
    std::lock_guard guard(sessions_lock_);
    bkf::remember_game_output_root(library_->game_routes, writable_root_, app_id, app_name, root_path);
}

void DownloadManager::_write_game_metadata(const fs::path& game_folder, const std::string& app_id,
                                           const std::string& app_name, const fs::path& root_path)
{
    bkf::_write_game_metadata(game_folder, app_id, app_name, root_path);
}

void DownloadManager::_write_item_metadata(const fs::path& item_folder, const std::string& app_id,
                                           const std::string& app_name, const std::string& file_id,
                                           const std::string& title, std::int64_t time_updated)
{
    bkf::_write_item_metadata(item_folder, app_id, app_name, file_id, title, time_updated);
}

// Only IndexSave::now passes true as the last argument. _save_library_index writes the index
// separately, under the same lock.
void DownloadManager::_remember_library_item(const std::string& app_id, const std::string& app_name,
                                             const fs::path& root_path, const fs::path& game_folder,
                                             const std::string& file_id, const std::string& title,
                                             const fs::path& item_folder, std::int64_t time_updated,
                                             IndexSave save)
{
    std::lock_guard guard(sessions_lock_);
    bkf::_remember_library_item_locked(library_->library_index, writable_root_, app_id, app_name, root_path,
                                       game_folder, file_id, title, item_folder, time_updated,
                                       save == IndexSave::now);
}

void DownloadManager::_save_library_index()
{
    std::lock_guard guard(sessions_lock_);
    bkf::_write_library_index_locked(library_->library_index, writable_root_);
}

// The caller must already hold sessions_lock_, because the loop walks sessions_. Each session's
// own lock is taken inside it, so code that holds a session's lock must not then wait for
// sessions_lock_, or the two threads could deadlock.
FoldersInUse DownloadManager::_folders_in_use_locked(const fs::path& except_item_folder)
{
    FoldersInUse in_use;
    for (const auto& [id, session] : sessions_) {
        if (!session->is_active()) {
            continue;
        }
        WorkshopItem item;
        {
            // Copying the item keeps this lock short: it is released before _runtime_paths is
            // given the session.
            std::lock_guard guard(session->lock);
            item = session->item;
        }
        if (item.app_id.empty() && item.app_name.empty()) {
            in_use.add_download({}, {}, {}, {});  // details not read yet: stands for any game
            continue;
        }
        const RuntimePaths paths = _runtime_paths(*session);
        // An empty except_item_folder skips nothing. With except_item_folder "out/game/1", a
        // session writing to "out/game/1" is left out, while one writing to "out/game/2" is added
        // with "out/game" as its game folder. A session without details was added above, so it
        // counts even here.
        if (!except_item_folder.empty() && paths.output_folder == except_item_folder) {
            continue;
        }
        in_use.add_download(item.app_id, item.app_name, paths.output_folder.parent_path(),
                            paths.output_folder);
    }
    return in_use;
}

void DownloadManager::_cleanup_output_parent(const fs::path& item_folder)
{
    try {
        FoldersInUse in_use;
        {
            // The lock ends with this block because the callback below takes sessions_lock_ again
            // on the same thread.
            std::lock_guard guard(sessions_lock_);
            in_use = _folders_in_use_locked(item_folder);
        }
        bkf::_cleanup_output_parent(
            item_folder, in_use, [this](const std::string& app_id, const std::string& app_name) {
                // Locked just for the index change, so the folder work around this callback does
                // not hold up other users of the manager.
                std::lock_guard guard(sessions_lock_);
                _remove_library_game_locked(library_->library_index, writable_root_, app_id, app_name);
            });
    } catch (...) {
        // A clean-up never fails its caller.
    }
}

}  // namespace bkf
