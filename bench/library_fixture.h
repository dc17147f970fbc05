// The library the listing benchmarks list: games of items as the downloads leave them, each game
// folder with its marker and each item folder with one file and its marker, every game in the
// index, and every tenth game with a route to the same root.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "library/game_routes.h"

namespace bkf::bench {

struct BenchLibrary {
    nlohmann::ordered_json index;
    GameRoutes routes;
};

// Writes the folders and markers of `games` games ("Game N") of `items_per_game` items each under
// the root and returns their index and routes, which the caller saves or keeps.
BenchLibrary make_bench_library(const std::filesystem::path& root, int games, int items_per_game);

}  // namespace bkf::bench
