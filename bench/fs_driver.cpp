// bench-fs: runs one file-system operation of the core as a whole process, so that run_bench.py can
// time it side by side with the system tool that does the same job. It links no network library,
// so its start costs what a small tool's start costs. Each command prints one JSON line.
//
//   bench-fs copy SOURCE TARGET          copy_tree_or_file
//   bench-fs size FOLDER                 directory_size
//   bench-fs logs CONTENT_LOG APP_ID     the progress tracker reading a log's new lines
//   bench-fs list ROOT DATA              list_game_entries over an output root
//   bench-fs make-library ROOT DATA GAMES ITEMS
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/download_session.h"
#include "engine/progress_tracking.h"
#include "library/folders_in_use.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "library/library_listing.h"
#include "library_fixture.h"
#include "storage/file_ops.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string text_of(std::string_view key)
{
    return std::string(key);
}

int run_copy(const fs::path& source, const fs::path& target)
{
    bkf::copy_tree_or_file(source, target);
    std::cout << Json{{"copied", true}}.dump() << '\n';
    return 0;
}

int run_size(const fs::path& folder)
{
    std::cout << Json{{"bytes", bkf::directory_size(folder)}}.dump() << '\n';
    return 0;
}

int run_logs(const fs::path& content_log, const std::string& app_id)
{
    bkf::DownloadSession session("bench", "?id=1", "1");
    session.item.app_id = app_id;
    const fs::path none = content_log.parent_path() / "no-such-folder";
    bkf::refresh_progress(session, {content_log, none / "workshop_log.txt", none, none}, text_of,
                          bkf::LogTail::include, bkf::DiskMeasure::keep);
    std::cout << Json{{"offset", session.log_offsets.content},
                      {"expectedBytes", session.expected_bytes},
                      {"phase", session.phase}}
                     .dump()
              << '\n';
    return 0;
}

int run_make_library(const fs::path& root, const fs::path& data, int games, int items_per_game)
{
    const bkf::bench::BenchLibrary library = bkf::bench::make_bench_library(root, games, items_per_game);
    bkf::save_library_index(data, library.index);
    bkf::save_game_routes(data, library.routes);
    std::cout << Json{{"games", games}}.dump() << '\n';
    return 0;
}

int run_list(const fs::path& root, const fs::path& data)
{
    // What the manager's list_game_entries does (its lock around the first two steps).
    Json index = bkf::load_library_index(data);
    const bkf::GameRoutes routes = bkf::load_game_routes(data);
    const bkf::FoldersInUse in_use;
    bkf::GameFolderCounts counts;
    bkf::_reconcile_library_index_locked(index, data, root, routes, in_use, &counts);
    const Json copy = index;
    const auto entries = bkf::list_game_entries(root, routes, copy, in_use, &counts);
    std::cout << Json{{"games", entries.size()}}.dump() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "copy") {
            return run_copy(args[1], args[2]);
        }
        if (args.size() == 2 && args[0] == "size") {
            return run_size(args[1]);
        }
        if (args.size() == 3 && args[0] == "logs") {
            return run_logs(args[1], args[2]);
        }
        if (args.size() == 5 && args[0] == "make-library") {
            return run_make_library(args[1], args[2], std::stoi(args[3]), std::stoi(args[4]));
        }
        if (args.size() == 3 && args[0] == "list") {
            return run_list(args[1], args[2]);
        }
    } catch (const std::exception& error) {
        std::cerr << "bench-fs: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: bench-fs copy|size|logs|make-library|list ...\n";
    return 2;
}
