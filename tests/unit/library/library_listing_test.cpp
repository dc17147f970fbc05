/*
 * Checks how the list of games is built from two sources: the saved index, and a scan of the
 * default output root and the roots of the saved routes. Reconciliation comes first and drops
 * index entries whose folders are gone, empty or outside those roots; the listing then joins what
 * is left with the scanned folders without showing a game twice. Emptied folders of indexed games
 * may be removed from disk, while folders that only the scan finds stay as they are. The tests
 * therefore look at the disk and the index as well as at the entries.
 */
#include "library/library_listing.h"

#include <gtest/gtest.h>

#include "library/folder_cleanup.h"
#include "library_fixture.h"
#include "test_links.h"
#include "text/path_text.h"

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
    // Comparing the dumped text makes the order of the members part of the check. Here items is a
    // count, not the object of entries that the index holds under that name.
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
    // Without content.bin the item folder counts as empty. That takes away the only item of the
    // game, so the game folder and the index record go as well.
    fs::remove(item / "content.bin");
    // A desktop.ini is not content, so it must not keep the game folder alive.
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
    // Item 222 has lost its content and 333 its folder, so both entries are dropped, and the
    // result is true because the index changed.
    EXPECT_TRUE(_reconcile_library_index_locked(index, writable, public_root, routes, in_use));
    const auto& items = index["games"]["app:10"]["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.contains("111"));
    // The emptied item folder stays until the game folder is cleaned up; its marker too.
    EXPECT_TRUE(fs::exists(public_root / "Game" / ".bkf-game.json"));
    EXPECT_TRUE(fs::exists(public_root / "Game" / "desktop.ini"));
    EXPECT_EQ(load_library_index(writable), index);
    // A second run finds nothing more to drop and returns false, so one pass is enough to settle
    // the index.
    EXPECT_FALSE(_reconcile_library_index_locked(index, writable, public_root, routes, in_use));
}

TEST_F(LibraryListingTest, ScanSkipsLooseFilesAndInternalFoldersAndListsUnmarkedGames)
{
    // Files lying directly in a game folder are not items, and neither is an empty subfolder, so
    // Loose has nothing that would put it on the list.
    write_file(public_root / "Loose" / "readme.txt", "x");
    write_file(public_root / "Loose" / "Thumbs.db", "x");
    fs::create_directories(public_root / "Loose" / "empty");
    // These names are recognised whatever their case, and the folders are skipped even though each
    // holds a subfolder with a file in it, which would otherwise look like an item.
    for (const char* internal : {"Config", "STEAMAPPS", "Downloads", "Node_Modules"}) {
        write_file(public_root / internal / "sub" / "file.txt", "x");
    }
    write_file(public_root / "Hand Made" / "my mod" / "mod.pak", "x");
    write_file(public_root / "top-level.txt", "x");
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    // With neither a marker nor an index record, the folder name serves as the game's name and
    // also gives the key, and the game does not count as configured.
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
    // The id in the marker decides the key; the folder name alone would have given name:folder
    // name.
    EXPECT_EQ(entries[0].game_key, "app:77");
    EXPECT_EQ(entries[0].app_name, "Real Name");
    EXPECT_TRUE(entries[0].configured);
}

TEST_F(LibraryListingTest, OneEntryForAFolderReachedThroughTheIndexAndTheScan)
{
    download(public_root, "", "Named", "111");
    const fs::path other_root = temp / "other";
    // The route belongs to another game and is stored only because its root then joins the folders
    // to be scanned.
    routes.store("name:elsewhere", {"", "Elsewhere", path_to_utf8(fs::weakly_canonical(other_root))});
    write_file(other_root / "named" / "1" / "a.txt", "x");
    write_file(other_root / "named" / "2" / "b.txt", "x");
    write_file(other_root / "named" / "3" / "c.txt", "x");
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    // Both folders lead to the key name:named, so they become one entry. The indexed folder holds
    // one item and the scanned one three; the entry shows 3, not the sum of 4, and keeps the
    // folder path from the index.
    EXPECT_EQ(entries[0].items, 3);
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(public_root / "Named"));
}

TEST_F(LibraryListingTest, AGameMovedByHandComesBackFromTheScanWithItsNewPath)
{
    download(public_root, "4000", "Moved", "111");
    const fs::path new_root = fs::weakly_canonical(temp / "new-root");
    // This unrelated route makes new_root one of the scanned roots; the moved folder is found only
    // because of it.
    routes.store("app:1", {"1", "Other", path_to_utf8(new_root)});
    fs::create_directories(new_root);
    fs::rename(public_root / "Moved", new_root / "Moved");
    const auto entries = list();
    // The record is dropped because its folder is gone from the old place. The marker moved along
    // with the folder, so the scan still learns the id 4000 and gives the entry its new root and
    // path.
    EXPECT_FALSE(index["games"].contains("app:4000"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(new_root / "Moved"));
    EXPECT_EQ(entries[0].root_path, path_to_utf8(new_root));
    EXPECT_EQ(entries[0].app_id, "4000");
    EXPECT_TRUE(entries[0].configured);
}

TEST_F(LibraryListingTest, EntriesAreSortedByNameRegardlessOfCase)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows folder names ignore case: Beta and BETA name one folder there";
#endif
    download(public_root, "3", "gamma", "1");
    download(public_root, "1", "Beta", "1");
    write_file(public_root / "alpha" / "x" / "f", "x");
    download(public_root, "1", "Beta", "2");
    download(public_root, "1", "Beta", "3");
    download(public_root, "2", "BETA", "2");  // same folder name on a case-sensitive disk: a second game
    const auto entries = list();
    // Byte order would put BETA first and alpha after Beta. Ignoring case brings alpha to the
    // front, and of the two names that then compare equal, Beta comes first.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"alpha", "Beta", "BETA", "gamma"}));
    ASSERT_EQ(entries.size(), 4u);
    // Each folder is counted on its own.
    EXPECT_EQ(entries[1].items, 3);
    EXPECT_EQ(entries[2].items, 1);
}

TEST_F(LibraryListingTest, ARouteRootThatDiffersFromTheDefaultOnlyInCaseIsScannedToo)
{
    // Where case matters, OUT and out are two folders, and comparing roots without regard to case
    // would lose one of them. Where it does not matter, both games lie in the same folder and the
    // expected list is the same.
    const fs::path upper_root = temp / "OUT";
    write_file(public_root / "Lower Game" / "1" / "a.txt", "x");
    write_file(upper_root / "Upper Game" / "1" / "a.txt", "x");
    routes.store("app:7", {"7", "Upper Game", path_to_utf8(fs::weakly_canonical(upper_root))});
    EXPECT_EQ(names(list()), (std::vector<std::string>{"Lower Game", "Upper Game"}));
}

TEST_F(LibraryListingTest, IndexEntriesNamingFoldersOutsideTheOutputRootsAreDroppedNotFollowed)
{
    download(public_root, "1", "Game", "111");
    // Folders of the user's beside the output root, with nothing in them that counts as content.
    const fs::path victim = temp / "victim";
    fs::create_directories(victim / "empty" / "deeper");
    write_file(victim / "only-ini" / "desktop.ini", "x");
    const fs::path outside_game = temp / "outside-game";
    fs::create_directories(outside_game / "empty item");
    write_file(outside_game / "full item" / "a.txt", "x");
    // And an empty folder in the root itself, which only a clean-up of the root would remove.
    fs::create_directories(public_root / "Stray");

    // This reference is good only until the games below are added: an ordered_json object keeps
    // its members in a vector, so adding one may move the others.
    nlohmann::ordered_json& items = index["games"]["app:1"]["items"];
    // Joined to the game folder, none of these names a folder inside it. From out/Game,
    // ../../victim climbs to the folder above out, and sub/../../../victim ends at the same place
    // after a harmless start. An absolute path replaces the folder it is joined to, and the empty
    // name and the dot mean the game folder itself.
    const std::vector<std::string> bad_names = {"../../victim",       "..", ".", "", path_to_utf8(victim),
                                                "sub/../../../victim"};
    for (std::size_t i = 0; i < bad_names.size(); ++i) {
        items[std::to_string(900 + i)] = {{"title", "Bad"}, {"folderName", bad_names[i]}};
    }
    const auto record = [](const std::string& id, const fs::path& root, const fs::path& folder) {
        return nlohmann::ordered_json{{"appId", id},
                                      {"appName", "Outside " + id},
                                      {"rootPath", path_to_utf8(root)},
                                      {"gameFolderPath", path_to_utf8(folder)},
                                      {"items", {{"1", {{"title", "T"}, {"folderName", "full item"}}}}}};
    };
    // Records 2 and 3 name a root that is no output root. Record 4 gives the output root itself as
    // the game folder. Record 5 begins with the text of the root but leaves it through the parent
    // step, so comparing prefixes of the unresolved paths would let it in.
    index["games"]["app:2"] = record("2", temp.path(), outside_game);
    index["games"]["app:3"] = record("3", temp.path(), victim);
    index["games"]["app:4"] = record("4", public_root, public_root);
    index["games"]["app:5"] = record("5", public_root, public_root / ".." / "outside-game");
    // The bad records are saved first, so that the check of the loaded index further down shows
    // they were removed from the file and not just from memory.
    _write_library_index_locked(index, writable);

    const auto entries = list();
    EXPECT_EQ(names(entries), (std::vector<std::string>{"Game"}));
    // Dropping an entry must not clean up the folder it names. These folders are empty or hold
    // only a desktop.ini, which is what a clean-up would take for removable.
    EXPECT_TRUE(fs::is_directory(victim / "empty" / "deeper"));
    EXPECT_TRUE(fs::exists(victim / "only-ini" / "desktop.ini"));
    EXPECT_TRUE(fs::is_directory(outside_game / "empty item"));
    EXPECT_TRUE(fs::is_directory(public_root / "Stray"));

    const nlohmann::ordered_json saved = load_library_index(writable);
    EXPECT_EQ(saved, index);
    ASSERT_EQ(saved["games"].size(), 1u);
    ASSERT_TRUE(saved["games"].contains("app:1"));
    EXPECT_EQ(saved["games"]["app:1"]["items"].size(), 1u);
    EXPECT_TRUE(saved["games"]["app:1"]["items"].contains("111"));
}

TEST_F(LibraryListingTest, FoldersOfADownloadInProgressSurviveAListing)
{
    const fs::path game = public_root / "Busy";
    const fs::path item = game / "111 - New";
    _write_game_metadata(game, "9", "Busy", public_root);
    fs::create_directories(item);
    // The item folder has no content yet, so the game is not listed, but as long as in_use holds
    // the two folders their emptiness must not get them removed.
    in_use.add_download("9", "Busy", game, item);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(fs::is_directory(item));
    EXPECT_TRUE(fs::exists(game / ".bkf-game.json"));
    // Its clean-up after the download is given up removes them.
    _cleanup_output_parent(item, {}, nullptr);
    // The clean-up was given the item folder, yet the game folder above it goes too: its marker
    // alone does not keep it.
    EXPECT_FALSE(fs::exists(game));
}

TEST_F(LibraryListingTest, AGameFolderThatPointsBackAtItsParentIsListedOnce)
{
    download(public_root, "5", "Loop", "111");
    // One link leads up to the root and the next one to the game folder itself, so a walk that
    // followed links without limit would not come to an end.
    BKF_FOLDER_LINK(public_root, public_root / "Loop" / "111 - Item" / "back-to-root");
    BKF_FOLDER_LINK(public_root / "Loop", public_root / "Loop" / "self");
    const auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    // The second item is the link self, which is counted as a folder of the game next to 111 -
    // Item.
    EXPECT_EQ(entries[0].items, 2);
    EXPECT_TRUE(platform::is_link(public_root / "Loop" / "self"));
}

TEST_F(LibraryListingTest, PathsThroughLinksAreListedAtTheFoldersTheyLeadTo)
{
    const fs::path root_link = temp / "out-link";
    BKF_FOLDER_LINK(public_root, root_link);
    download(public_root, "1", "Plain", "111");
    download(root_link, "2", "Through Link", "222");  // the index names it through the link
    const fs::path solo = fs::weakly_canonical(temp / "elsewhere") / "Solo";
    write_file(solo / "1" / "a.txt", "x");
    BKF_FOLDER_LINK(solo, public_root / "Linked Game");
    BKF_FOLDER_LINK(public_root / "Plain", public_root / "Plain Again");
    BKF_FOLDER_LINK(temp / "nowhere", public_root / "Dangling Game");
    // The same root once more as a route's root, spelt through the link.
    routes.store("app:9", {"9", "Other", path_to_utf8(root_link)});

    // The root and the folder are expected as resolved paths. Linked Game, for example, takes its
    // name from the link and its root from public_root, but its folder is solo, where the link
    // leads.
    const auto entry = [&](const std::string& name, const fs::path& folder, int items) {
        return std::vector<std::string>{name, path_to_utf8(public_root), path_to_utf8(folder),
                                        std::to_string(items)};
    };
    // "Plain Again" leads to the folder of "Plain", whose marker it shows: one game.
    const std::vector<std::vector<std::string>> expected = {
        entry("Linked Game", solo, 1), entry("Plain", public_root / "Plain", 1),
        entry("Through Link", public_root / "Through Link", 1)};
    const std::string root_text = path_to_utf8(public_root);
    // These are five spellings of one root: as it is, through the link, with a parent step, with a
    // trailing slash, and through the link with a dot and an empty last part. Each must give the
    // same entries.
    for (const fs::path& spelling : {public_root, root_link, public_root / ".." / "out",
                                     path_from_utf8(root_text + "/"), root_link / "." / ""}) {
        SCOPED_TRACE(path_to_utf8(spelling));
        // The reconciliation fills these counts and the listing uses them, so the two calls must
        // come in this order. Each spelling starts with fresh counts.
        GameFolderCounts counts;
        _reconcile_library_index_locked(index, writable, spelling, routes, in_use, &counts);
        std::vector<std::vector<std::string>> listed;
        for (const GameEntry& game : list_game_entries(spelling, routes, index, in_use, &counts)) {
            listed.push_back(
                {game.app_name, game.root_path, game.game_folder_path, std::to_string(game.items)});
        }
        EXPECT_EQ(listed, expected);
        // The route names the same root through the link, yet the result holds it once, because
        // roots are compared after links are resolved.
        EXPECT_EQ(library_output_roots(spelling, routes), std::vector<fs::path>{public_root});
    }
    // The index holds just the two downloaded games; listing a game found by the scan does not add
    // it.
    EXPECT_EQ(index["games"].size(), 2u);
}

TEST_F(LibraryListingTest, RootsThatCannotBeListedOrNormalisedAreLeftOut)
{
    // One route root does not exist and the other is a file. Neither can be scanned, and neither
    // may keep the games of the default root from being listed.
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
    // An empty folder that no index entry names, placed inside a game the index does know.
    fs::create_directories(public_root / "One" / "333 - empty");
    _reconcile_library_index_locked(index, writable, public_root, routes, in_use);
    // No counts are handed over here, so the listing has to count the folders on its own.
    const auto plain = list_game_entries(public_root, routes, index, in_use);
    EXPECT_EQ(plain, list());
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].items, 2);
    // The empty folder was removed because its game is in the index; in a game known only from the
    // scan it would have stayed.
    EXPECT_FALSE(fs::exists(public_root / "One" / "333 - empty"));
}

}  // namespace
}  // namespace bkf
