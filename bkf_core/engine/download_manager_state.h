// The manager's library state: the per-game routes, the library index and the app-name cache, all
// guarded by the manager's lock.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace bkf {

struct DownloadManagerLibrary {
    explicit DownloadManagerLibrary(const std::filesystem::path& writable_root);

    nlohmann::ordered_json game_routes;    // route key -> {appId, appName, rootPath}
    nlohmann::ordered_json library_index;  // {"games": {game key -> game record}}
    std::map<std::string, std::string> app_name_cache;
};

}  // namespace bkf

namespace bkf {

// A root as given by the user, made absolute with links resolved as far as it exists.
std::filesystem::path normalise_root_path(const std::filesystem::path& path);

}  // namespace bkf
