// The manager's routes, library index and folder markers.
#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "storage/app_folders.h"
#include "storage/file_ops.h"
#include "storage/path_text.h"
#include "storage/settings_file.h"
#include "storage/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

std::string text_member(const nlohmann::ordered_json& object, const char* name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? trim_whitespace(found->get<std::string>())
                                                       : std::string();
}

nlohmann::ordered_json load_object(const fs::path& file, const char* member)
{
    auto loaded = load_settings_object(file);
    if (!loaded) {
        return nlohmann::ordered_json::object();
    }
    if (loaded->contains(member)) {
        const auto& inner = (*loaded)[member];
        return inner.is_object() ? inner : nlohmann::ordered_json::object();
    }
    return *loaded;
}

std::string game_key(const std::string& app_id, const std::string& app_name)
{
    const std::string id = trim_whitespace(app_id);
    if (!id.empty()) {
        return "app:" + id;
    }
    return "name:" + casefold(safe_name(app_name, "game"));
}

}  // namespace

DownloadManagerLibrary::DownloadManagerLibrary(const fs::path& writable_root)
    : game_routes(load_object(settings_file_path(writable_root, "game_routes.json"), "routes")),
      library_index(nlohmann::ordered_json::object())
{
    library_index["games"] = load_object(settings_file_path(writable_root, "library_index.json"), "games");
}

fs::path DownloadManager::resolve_game_output_root(const std::string& app_id, const std::string& app_name)
{
    std::lock_guard guard(sessions_lock_);
    const std::string key = game_key(app_id, app_name);
    const auto found = library_->game_routes.find(key);
    if (found != library_->game_routes.end() && found->is_object()) {
        const std::string root = text_member(*found, "rootPath");
        if (!root.empty()) {
            return path_from_utf8(root);
        }
    }
    return public_output_root_;
}

void DownloadManager::remember_game_output_root(const std::string& app_id, const std::string& app_name,
                                                const fs::path& root_path)
{
    std::lock_guard guard(sessions_lock_);
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["appId"] = trim_whitespace(app_id);
    record["appName"] = trim_whitespace(app_name);
    record["rootPath"] = path_to_utf8(root_path);
    library_->game_routes[game_key(app_id, app_name)] = record;
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    file["routes"] = library_->game_routes;
    save_settings_object(settings_file_path(writable_root_, "game_routes.json"), file);
}

void DownloadManager::_write_game_metadata(const fs::path& game_folder, const std::string& app_id,
                                           const std::string& app_name, const fs::path& root_path)
{
    nlohmann::ordered_json marker = nlohmann::ordered_json::object();
    marker["appId"] = trim_whitespace(app_id);
    marker["appName"] = trim_whitespace(app_name);
    marker["rootPath"] = path_to_utf8(root_path);
    fs::create_directories(game_folder);
    save_settings_object(game_folder / ".bkf-game.json", marker);
}

void DownloadManager::_write_item_metadata(const fs::path& item_folder, const std::string& app_id,
                                           const std::string& app_name, const std::string& file_id,
                                           const std::string& title)
{
    nlohmann::ordered_json marker = nlohmann::ordered_json::object();
    marker["appId"] = trim_whitespace(app_id);
    marker["appName"] = trim_whitespace(app_name);
    marker["fileId"] = trim_whitespace(file_id);
    marker["title"] = trim_whitespace(title);
    fs::create_directories(item_folder);
    save_settings_object(item_folder / ".bkf-item.json", marker);
}

void DownloadManager::_remember_library_item_locked(const std::string& app_id, const std::string& app_name,
                                                    const fs::path& root_path, const fs::path& game_folder,
                                                    const std::string& file_id, const std::string& title,
                                                    const fs::path& item_folder)
{
    nlohmann::ordered_json& games = library_->library_index["games"];
    nlohmann::ordered_json& game = games[game_key(app_id, app_name)];
    if (!game.is_object()) {
        game = nlohmann::ordered_json::object();
    }
    game["appId"] = trim_whitespace(app_id);
    game["appName"] = trim_whitespace(app_name);
    game["rootPath"] = path_to_utf8(root_path);
    game["gameFolderPath"] = path_to_utf8(game_folder);
    if (!game.contains("items") || !game["items"].is_object()) {
        game["items"] = nlohmann::ordered_json::object();
    }
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["title"] = trim_whitespace(title);
    entry["folderName"] = path_to_utf8(item_folder.filename());
    game["items"][file_id] = entry;
    save_settings_object(settings_file_path(writable_root_, "library_index.json"), library_->library_index);
}

void DownloadManager::_cleanup_output_parent(const fs::path& item_folder)
{
    try {
        const fs::path game_folder = item_folder.parent_path();
        std::error_code ec;
        bool has_items = false;
        for (fs::directory_iterator it(game_folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = path_to_utf8(it->path().filename());
            if (name != ".bkf-game.json") {
                has_items = true;
            }
        }
        if (!has_items) {
            remove_path_safe(game_folder);
        }
    } catch (...) {
    }
}

fs::path normalise_root_path(const fs::path& path)
{
    return fs::weakly_canonical(fs::absolute(path));
}

}  // namespace bkf
