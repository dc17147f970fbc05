// The manager's routes, library index and folder markers: each takes the manager's lock where
// needed and hands the manager's state to the library's functions.
#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "library/folder_markers.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "storage/file_ops.h"
#include "storage/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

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
                                           const std::string& title)
{
    bkf::_write_item_metadata(item_folder, app_id, app_name, file_id, title);
}

void DownloadManager::_remember_library_item_locked(const std::string& app_id, const std::string& app_name,
                                                    const fs::path& root_path, const fs::path& game_folder,
                                                    const std::string& file_id, const std::string& title,
                                                    const fs::path& item_folder)
{
    std::lock_guard guard(sessions_lock_);
    bkf::_remember_library_item_locked(library_->library_index, writable_root_, app_id, app_name, root_path,
                                       game_folder, file_id, title, item_folder);
}

void DownloadManager::_cleanup_output_parent(const fs::path& item_folder)
{
    try {
        const fs::path game_folder = item_folder.parent_path();
        const GameFolderMetadata marker = _read_game_folder_metadata(game_folder);
        std::error_code ec;
        bool has_items = false;
        for (fs::directory_iterator it(game_folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() != GAME_MARKER_NAME) {
                has_items = true;
            }
        }
        if (!has_items) {
            remove_path_safe(game_folder);
            std::lock_guard guard(sessions_lock_);
            const std::string name =
                marker.app_name.empty() ? path_to_utf8(game_folder.filename()) : marker.app_name;
            _remove_library_game_locked(library_->library_index, writable_root_, marker.app_id, name);
        }
    } catch (...) {
        // A clean-up never fails its caller.
    }
}

}  // namespace bkf
