// How long directory_size takes over an item of about 20,000 files, the size progress tracking
// measures about every 0.8 seconds while SteamCMD runs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/file_ops.h"
#include "test_fixtures.h"

namespace {

namespace fs = std::filesystem;

// 200 folders of 100 small files each, in two levels like a typical mod.
void fill_tree(const fs::path& root, int folders, int files_per_folder)
{
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / ("group" + std::to_string(f % 20)) / ("folder" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files_per_folder; ++i) {
            std::ofstream(folder / ("file" + std::to_string(i) + ".dat"), std::ios::binary)
                << std::string(i % 97, 'x');
        }
    }
}

void BM_DirectorySize(benchmark::State& state)
{
    const bkf::test::TempDir dir;
    const int folders = static_cast<int>(state.range(0)) / 100;
    fill_tree(dir.path(), folders, 100);
    std::uint64_t total = 0;
    for (auto _ : state) {
        total = bkf::directory_size(dir.path());
        benchmark::DoNotOptimize(total);
    }
    state.counters["files"] = static_cast<double>(folders * 100);
    state.counters["bytes"] = static_cast<double>(total);
    state.SetItemsProcessed(state.iterations() * folders * 100);
}

BENCHMARK(BM_DirectorySize)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
