// A stand-in for the manager's library state, with the lock-holding steps done in order, and
// helpers to lay out game folders on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/folder_markers.h"
#include "library/folders_in_use.h"
#include "library/game_entry.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "library/library_listing.h"
#include "test_fixtures.h"

namespace bkf::test {

// Tests read and change these members directly between calls. `temp` has to come before the paths,
// because they are initialised from it in order of declaration.
class LibraryTest : public ::testing::Test {
protected:
    TempDir temp;
    std::filesystem::path writable = temp / "data";
    // Made canonical at the start, so that tests can compare it with stored paths directly. The
    // folder does not exist yet at this point; the constructor creates it.
    std::filesystem::path public_root = std::filesystem::weakly_canonical(temp / "out");
    GameRoutes routes;
    nlohmann::ordered_json index = empty_library_index();
    FoldersInUse in_use;

    LibraryTest() { std::filesystem::create_directories(public_root); }

    // What the manager's list_game_entries does.
    std::vector<GameEntry> list()
    {
        GameFolderCounts counts;
        // Has to run before the listing: it brings the index in line with the disk and fills
        // `counts`, which the listing takes.
        _reconcile_library_index_locked(index, writable, public_root, routes, in_use, &counts);
        const nlohmann::ordered_json copy = index;
        return list_game_entries(public_root, routes, copy, in_use, &counts);
    }

    // A downloaded item as the pipeline leaves it: files, markers, index record.
    std::filesystem::path download(const std::filesystem::path& root, const std::string& app_id,
                                   const std::string& app_name, const std::string& file_id,
                                   const std::string& title = "Item", std::int64_t time_updated = 0)
    {
        const std::filesystem::path game = root / app_name;
        const std::filesystem::path item = game / (file_id + " - " + title);
        // The content comes before the item marker, because the marker records the files present
        // and their sizes. Id "111" with the default title gives the folder `111 - Item`.
        write_file(item / "content.bin", "data");
        _write_game_metadata(game, app_id, app_name, root);
        _write_item_metadata(item, app_id, app_name, file_id, title, time_updated);
        // Only the index learns of the root here; `routes` stays as it was, so a test that needs a
        // route stores it itself.
        _remember_library_item_locked(index, writable, app_id, app_name, root, game, file_id, title, item,
                                      time_updated);
        return item;
    }

    // Keeps the order of the entries, so a test can check sorting as well as content.
    static std::vector<std::string> names(const std::vector<GameEntry>& entries)
    {
        std::vector<std::string> result;
        for (const GameEntry& entry : entries) {
            result.push_back(entry.app_name);
        }
        return result;
    }
};

}  // namespace bkf::test
