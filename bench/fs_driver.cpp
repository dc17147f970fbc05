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
#include "library/folder_markers.h"
#include "library/folders_in_use.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "library/library_listing.h"
#include "storage/file_ops.h"
#include "storage/settings_file.h"
#include "test_fixtures.h"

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
    Json index = bkf::empty_library_index();
    bkf::GameRoutes routes;
    for (int game = 0; game < games; ++game) {
        const std::string app_id = std::to_string(100000 + game);
        const std::string name = "Game " + std::to_string(game);
        const fs::path game_folder = root / name;
        bkf::test::write_file(
            game_folder / bkf::GAME_MARKER_NAME,
            bkf::dump_settings_form({{"appId", app_id}, {"appName", name}, {"rootPath", root.string()}}));
        auto& record = index["games"]["app:" + app_id];
        record = {{"appId", app_id},
                  {"appName", name},
                  {"rootPath", root.string()},
                  {"gameFolderPath", game_folder.string()},
                  {"items", Json::object()}};
        for (int item = 0; item < items_per_game; ++item) {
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
    bkf::save_library_index(data, index);
    bkf::save_game_routes(data, routes);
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
