#include "library/library_listing.h"

#include <gtest/gtest.h>

#include "library/folder_cleanup.h"
#include "library_fixture.h"
#include "storage/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class LibraryListingTest : public test::LibraryTest {};

TEST_F(LibraryListingTest, IndexedGameIsListedWithItsItems)
{
    download(public_root, "4000", "Garry's Mod", "111");
    download(public_root, "4000", "Garry's Mod", "222");
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(to_json(entries[0]).dump(),
              nlohmann::ordered_json({{"gameKey", "app:4000"},
                                      {"appId", "4000"},
                                      {"appName", "Garry's Mod"},
                                      {"rootPath", path_to_utf8(public_root)},
                                      {"gameFolderPath", path_to_utf8(public_root / "Garry's Mod")},
                                      {"items", 2},
                                      {"configured", true}})
                  .dump());
}

TEST_F(LibraryListingTest, AnEmptyItemFolderGoesAndWithItTheGame)
{
    const fs::path item = download(public_root, "10", "Cancelled", "111");
    fs::remove(item / "content.bin");
    write_file(public_root / "Cancelled" / "desktop.ini", "x");
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(fs::exists(public_root / "Cancelled"));
    EXPECT_EQ(read_file(library_index_settings_path(writable)), "{\"games\": {}}");
}

TEST_F(LibraryListingTest, ReconciliationDropsGoneAndEmptyItemsAndKeepsTheRest)
{
    download(public_root, "10", "Game", "111");
    const fs::path emptied = download(public_root, "10", "Game", "222");
    const fs::path gone = download(public_root, "10", "Game", "333");
    fs::remove(emptied / "content.bin");
    fs::remove_all(gone);
    write_file(public_root / "Game" / "desktop.ini", "x");
    EXPECT_TRUE(_reconcile_library_index_locked(index, writable, in_use));
    const auto& items = index["games"]["app:10"]["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.contains("111"));
    // The emptied item folder stays until the game folder is cleaned up; its marker too.
    EXPECT_TRUE(fs::exists(public_root / "Game" / ".bkf-game.json"));
    EXPECT_TRUE(fs::exists(public_root / "Game" / "desktop.ini"));
    EXPECT_EQ(load_library_index(writable), index);
    EXPECT_FALSE(_reconcile_library_index_locked(index, writable, in_use));
}

TEST_F(LibraryListingTest, ScanSkipsLooseFilesAndInternalFoldersAndListsUnmarkedGames)
{
    write_file(public_root / "Loose" / "readme.txt", "x");
    write_file(public_root / "Loose" / "Thumbs.db", "x");
    fs::create_directories(public_root / "Loose" / "empty");
    for (const char* internal : {"Config", "STEAMAPPS", "Downloads", "Node_Modules"}) {
        write_file(public_root / internal / "sub" / "file.txt", "x");
    }
    write_file(public_root / "Hand Made" / "my mod" / "mod.pak", "x");
    write_file(public_root / "top-level.txt", "x");
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].app_name, "Hand Made");
    EXPECT_EQ(entries[0].app_id, "");
    EXPECT_EQ(entries[0].game_key, "name:hand made");
    EXPECT_FALSE(entries[0].configured);
    EXPECT_EQ(entries[0].items, 1);
    // Folders only the scan finds are never changed.
    EXPECT_TRUE(fs::exists(public_root / "Loose" / "empty"));
    EXPECT_TRUE(fs::exists(public_root / "Loose" / "Thumbs.db"));
}

TEST_F(LibraryListingTest, AMarkerNamesTheGameOfAScannedFolder)
{
    write_file(public_root / "Folder Name" / "1" / "a.txt", "x");
    _write_game_metadata(public_root / "Folder Name", "77", "Real Name", public_root);
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].game_key, "app:77");
    EXPECT_EQ(entries[0].app_name, "Real Name");
    EXPECT_TRUE(entries[0].configured);
}

TEST_F(LibraryListingTest, OneEntryForAFolderReachedThroughTheIndexAndTheScan)
{
    download(public_root, "", "Named", "111");
    const fs::path other_root = temp / "other";
    routes.store("name:elsewhere", {"", "Elsewhere", path_to_utf8(fs::weakly_canonical(other_root))});
    write_file(other_root / "named" / "1" / "a.txt", "x");
    write_file(other_root / "named" / "2" / "b.txt", "x");
    write_file(other_root / "named" / "3" / "c.txt", "x");
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].items, 3);
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(public_root / "Named"));
}

TEST_F(LibraryListingTest, AGameMovedByHandComesBackFromTheScanWithItsNewPath)
{
    download(public_root, "4000", "Moved", "111");
    const fs::path new_root = fs::weakly_canonical(temp / "new-root");
    routes.store("app:1", {"1", "Other", path_to_utf8(new_root)});
    fs::create_directories(new_root);
    fs::rename(public_root / "Moved", new_root / "Moved");
    const auto entries = list();
    EXPECT_FALSE(index["games"].contains("app:4000"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(new_root / "Moved"));
    EXPECT_EQ(entries[0].root_path, path_to_utf8(new_root));
    EXPECT_EQ(entries[0].app_id, "4000");
    EXPECT_TRUE(entries[0].configured);
}

TEST_F(LibraryListingTest, EntriesAreSortedByNameRegardlessOfCase)
{
    download(public_root, "3", "gamma", "1");
    download(public_root, "1", "Beta", "1");
    write_file(public_root / "alpha" / "x" / "f", "x");
    download(public_root, "2", "BETA", "2");  // same folder name on a case-sensitive disk: a second game
    EXPECT_EQ(names(list()), (std::vector<std::string>{"alpha", "Beta", "BETA", "gamma"}));
}

TEST_F(LibraryListingTest, FoldersOfADownloadInProgressSurviveAListing)
{
    const fs::path game = public_root / "Busy";
    const fs::path item = game / "111 - New";
    _write_game_metadata(game, "9", "Busy", public_root);
    fs::create_directories(item);
    in_use.add_download("9", "Busy", game, item);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(fs::is_directory(item));
    EXPECT_TRUE(fs::exists(game / ".bkf-game.json"));
    // Its clean-up after the download is given up removes them.
    _cleanup_output_parent(item, {}, nullptr);
    EXPECT_FALSE(fs::exists(game));
}

TEST_F(LibraryListingTest, AGameFolderThatPointsBackAtItsParentIsListedOnce)
{
    download(public_root, "5", "Loop", "111");
    fs::create_directory_symlink(public_root, public_root / "Loop" / "111 - Item" / "back-to-root");
    fs::create_directory_symlink(public_root / "Loop", public_root / "Loop" / "self");
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].items, 2);
    EXPECT_TRUE(fs::is_symlink(public_root / "Loop" / "self"));
}

TEST_F(LibraryListingTest, RootsThatCannotBeListedOrNormalisedAreLeftOut)
{
    write_file(temp / "a-file", "x");
    routes.store("app:1", {"1", "Gone", path_to_utf8(temp / "missing-root")});
    routes.store("app:2", {"2", "File", path_to_utf8(temp / "a-file")});
    write_file(public_root / "Game" / "1" / "f", "x");
    EXPECT_EQ(names(list()), (std::vector<std::string>{"Game"}));
}

TEST_F(LibraryListingTest, ListingWithoutCarriedCountsGivesTheSameEntries)
{
    download(public_root, "1", "One", "111");
    download(public_root, "1", "One", "222");
    write_file(public_root / "Scanned" / "1" / "f", "x");
    fs::create_directories(public_root / "One" / "333 - empty");
    _reconcile_library_index_locked(index, writable, in_use);
    const auto plain = list_game_entries(public_root, routes, index, in_use);
    EXPECT_EQ(plain, list());
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].items, 2);
    EXPECT_FALSE(fs::exists(public_root / "One" / "333 - empty"));
}

}  // namespace
}  // namespace bkf
