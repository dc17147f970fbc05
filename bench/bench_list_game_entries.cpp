// The library listing over a full output root: 500 games of 20 items each, all in the index, each
// item folder with one file and its marker. Every listing reconciles the index (walking every game
// folder), counts the indexed games again and scans the root.
#include <benchmark/benchmark.h>

#include <string>

#include "library/folder_markers.h"
#include "library/folders_in_use.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "library/library_listing.h"
#include "storage/settings_file.h"
#include "test_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int GAMES = 500;
constexpr int ITEMS_PER_GAME = 20;

struct Library {
    bkf::test::TempDir temp;
    fs::path writable = temp / "data";
    fs::path root = fs::weakly_canonical(temp / "out");
    bkf::GameRoutes routes;
    nlohmann::ordered_json index = bkf::empty_library_index();

    Library()
    {
        for (int game = 0; game < GAMES; ++game) {
            const std::string app_id = std::to_string(100000 + game);
            const std::string name = "Game " + std::to_string(game);
            const fs::path game_folder = root / name;
            // Markers with the bytes the program writes, without a flush to disk per file.
            bkf::test::write_file(
                game_folder / bkf::GAME_MARKER_NAME,
                bkf::dump_settings_form({{"appId", app_id}, {"appName", name}, {"rootPath", root.string()}}));
            auto& record = index["games"]["app:" + app_id];
            record = {{"appId", app_id},
                      {"appName", name},
                      {"rootPath", root.string()},
                      {"gameFolderPath", game_folder.string()},
                      {"items", nlohmann::ordered_json::object()}};
            for (int item = 0; item < ITEMS_PER_GAME; ++item) {
                const std::string file_id = std::to_string(3000000 + game * 100 + item);
                const std::string folder_name = file_id + " - Item " + std::to_string(item);
                const fs::path item_folder = game_folder / folder_name;
                bkf::test::write_file(item_folder / "mod.pak", "data");
                bkf::test::write_file(
                    item_folder / bkf::ITEM_MARKER_NAME,
                    bkf::dump_settings_form(
                        {{"appId", app_id}, {"appName", name}, {"fileId", file_id}, {"title", "Item"}}));
                record["items"][file_id] = {{"title", "Item"}, {"folderName", folder_name}};
            }
            if (game % 10 == 0) {
                routes.store("app:" + app_id, {app_id, name, root.string()});
            }
        }
        bkf::save_library_index(writable, index);
    }
};

void BM_ListGameEntries(benchmark::State& state)
{
    static Library library;
    const bkf::FoldersInUse in_use;
    std::size_t listed = 0;
    for (auto _ : state) {
        // What the manager's list_game_entries does (its lock around the first two steps).
        bkf::GameFolderCounts counts;
        bkf::_reconcile_library_index_locked(library.index, library.writable, library.root, library.routes,
                                             in_use, &counts);
        const nlohmann::ordered_json copy = library.index;
        const auto entries = bkf::list_game_entries(library.root, library.routes, copy, in_use, &counts);
        listed = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    if (listed != GAMES) {
        state.SkipWithError("the listing lost games");
    }
    state.counters["games"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListGameEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
