// The library listing over a full output root: 500 games of 20 items each (library_fixture.h).
// Every listing reconciles the index (walking every game
// folder), counts the indexed games again and scans the root.
#include <benchmark/benchmark.h>

#include "library/folders_in_use.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "library/library_listing.h"
#include "library_fixture.h"
#include "test_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int GAMES = 500;
constexpr int ITEMS_PER_GAME = 20;

struct Library {
    bkf::test::TempDir temp;
    fs::path writable = temp / "data";
    fs::path root = fs::weakly_canonical(temp / "out");
    bkf::bench::BenchLibrary made = bkf::bench::make_bench_library(root, GAMES, ITEMS_PER_GAME);
    nlohmann::ordered_json& index = made.index;
    const bkf::GameRoutes& routes = made.routes;

    Library() { bkf::save_library_index(writable, index); }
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
