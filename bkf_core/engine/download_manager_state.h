// The manager's library state: the per-game routes, the library index and the app-name cache, all
// guarded by the manager's lock.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "library/game_routes.h"

namespace bkf {

struct DownloadManagerLibrary {
    GameRoutes game_routes;
    nlohmann::ordered_json library_index;
    std::map<std::string, std::string> app_name_cache;
};

}  // namespace bkf
