/*
 * Builds an output root on disk and, in the same loop, the index and routes that describe it, so
 * both sides agree on ids, names and paths. Each game gets its marker and index record first, and
 * its items then go both to disk and into that record. The index and routes are handed back in
 * memory only.
 */
#include "library_fixture.h"

#include <string>

#include "library/folder_markers.h"
#include "library/library_index.h"
#include "storage/settings_file.h"
#include "test_fixtures.h"

namespace bkf::bench {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

BenchLibrary make_bench_library(const fs::path& root, int games, int items_per_game)
{
    BenchLibrary library{empty_library_index(), {}};
    for (int game = 0; game < games; ++game) {
        const std::string app_id = std::to_string(100000 + game);
        const std::string name = "Game " + std::to_string(game);
        const fs::path game_folder = root / name;
        // Markers with the bytes the program writes, without a flush to disk per file.
        test::write_file(
            game_folder / GAME_MARKER_NAME,
            dump_settings_form({{"appId", app_id}, {"appName", name}, {"rootPath", root.string()}}));
        // This reference holds only until the next game is added, because an ordered_json object
        // may move its entries when it grows.
        auto& record = library.index["games"]["app:" + app_id];
        record = {{"appId", app_id},
                  {"appName", name},
                  {"rootPath", root.string()},
                  {"gameFolderPath", game_folder.string()},
                  {"items", Json::object()}};
        for (int item = 0; item < items_per_game; ++item) {
            // Ids are spaced 100 apart per game: game 2, item 5 gives 3000205. From item 100 on
            // they would run into the next game's ids.
            const std::string file_id = std::to_string(3000000 + game * 100 + item);
            const std::string folder_name = file_id + " - Item " + std::to_string(item);
            const fs::path item_folder = game_folder / folder_name;
            test::write_file(item_folder / "mod.pak", "data");
            test::write_file(
                item_folder / ITEM_MARKER_NAME,
                dump_settings_form(
                    {{"appId", app_id}, {"appName", name}, {"fileId", file_id}, {"title", "Item"}}));
            record["items"][file_id] = {{"title", "Item"}, {"folderName", folder_name}};
        }
        if (game % 10 == 0) {
            library.routes.store("app:" + app_id, {app_id, name, root.string()});
        }
    }
    return library;
}

}  // namespace bkf::bench
