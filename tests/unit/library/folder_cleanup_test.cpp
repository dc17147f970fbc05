/*
 * Lays out real files, folders and links below a temporary folder, runs the clean-up functions on
 * them, and checks both the returned value and what is left on disk. Markers, system files such as
 * Thumbs.db and scratch files of interrupted writes do not count as content, so a folder holding
 * nothing else may go. Folders of a running download stay, and nothing behind a link is removed.
 * The last fixture covers the step after an item is gone: cleaning the parent game folder and
 * reporting a game without items through a callback.
 */
#include "library/folder_cleanup.h"

#include <gtest/gtest.h>

#include "test_fixtures.h"
#include "test_links.h"
#include "text/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(FolderNames, IgnorableFilesAndInternalFoldersMatchInAnyCase)
{
    for (const char* name :
         {".bkf-game.json", ".BKF-ITEM.json", "Thumbs.db", "Desktop.ini", ".DS_Store", "DESKTOP.INI"}) {
        EXPECT_TRUE(is_ignorable_file_name(name)) << name;
    }
    // The whole name has to match: a longer name such as "thumbs.db.bak" and a shorter one such as
    // "desktop" are both ordinary files.
    for (const char* name : {"readme.txt", "thumbs.db.bak", "desktop", ""}) {
        EXPECT_FALSE(is_ignorable_file_name(name)) << name;
    }
    // What interrupted writes leave behind: the settings and marker writer's temporary files and
    // the direct download's.
    for (const char* name : {"..bkf-item.json.tmp-1f2e3d4c5b6a7980", ".library_index.json.tmp-ab12",
                             ".bkf-download-3300000001-1a2b3c4d", ".bkf-old-123-deadbeef"}) {
        EXPECT_TRUE(is_scratch_file_name(name)) << name;
        EXPECT_TRUE(is_ignorable_file_name(name)) << name;
    }
    // Each name misses the pattern in one detail. Temporary files need a leading dot, a name
    // ending in ".json" and a hexadecimal suffix: "xyz" is not hexadecimal, and 17 digits are one
    // more than the longest accepted above. Download and old-copy names need a numeric id and
    // eight hexadecimal digits, so seven, nine or none are refused.
    for (const char* name : {".tmp-12", "..tmp-12", ".notes.json.tmp-", ".notes.json.tmp-xyz",
                             "notes.json.tmp-12", ".notes.json.tmp-12345678901234567", ".notes.tmp-12",
                             ".bkf-download-abc-1a2b3c4d", ".bkf-download--1a2b3c4d", ".bkf-old-123-1a2b3c4",
                             ".bkf-old-123-1a2b3c4d5", ".bkf-download-123", ".bkf-other-123-1a2b3c4d"}) {
        EXPECT_FALSE(is_scratch_file_name(name)) << name;
        EXPECT_FALSE(is_ignorable_file_name(name)) << name;
    }
    EXPECT_EQ(IGNORABLE_EMPTY_MARKERS.front(), ".bkf-game.json");
    EXPECT_EQ(INTERNAL_OUTPUT_FOLDER_NAMES.back(), "dist");
    for (const char* name : {"Config", "STEAMAPPS", "Downloads", "__pycache__", "Node_Modules",
                             "siteserverui", "installer_languages", "DepotCache", "dist"}) {
        EXPECT_TRUE(is_internal_output_folder_name(name)) << name;
    }
    for (const char* name : {"Garry's Mod", "configs", "steam", "game"}) {
        EXPECT_FALSE(is_internal_output_folder_name(name)) << name;
    }
}

class FolderCleanupTest : public ::testing::Test {
protected:
    // Declared before game, whose initialiser uses it; members are initialised in the order of
    // declaration.
    TempDir temp;
    // Only a path: the fixture does not create the folder. Tests create it, often through
    // write_file, which makes missing parent folders.
    fs::path game = temp / "root" / "Game";
};

TEST_F(FolderCleanupTest, EmptyItemFoldersGoAndTheGameFolderWithThem)
{
    write_file(game / ".bkf-game.json", "{}");
    write_file(game / "111 - A" / ".bkf-item.json", "{}");
    write_file(game / "111 - A" / "Thumbs.db", "x");
    fs::create_directories(game / "222 - B" / "nested" / "deeper");
    write_file(game / "222 - B" / "nested" / "desktop.ini", "x");
    // The result is the number of item folders that still hold content, here none. The game folder
    // goes as well, but its parent "root" is not part of the clean-up and stays.
    EXPECT_EQ(_cleanup_game_folder(game), 0);
    EXPECT_FALSE(fs::exists(game));
    EXPECT_TRUE(fs::exists(temp / "root"));
}

TEST_F(FolderCleanupTest, AGameWithItemsKeepsItsMarkersAndIgnorableFilesBesideContent)
{
    write_file(game / ".bkf-game.json", "{}");
    write_file(game / "desktop.ini", "x");
    write_file(game / "111 - A" / "mod.bin", "data");
    write_file(game / "111 - A" / "desktop.ini", "x");
    write_file(game / "111 - A" / "empty-sub" / "Thumbs.db", "x");
    fs::create_directories(game / "222 - B");
    write_file(game / "333 - C" / "deep" / "deeper" / "file.txt", "x");
    // Counts "111 - A" and "333 - C". The desktop.ini beside mod.bin stays because its folder has
    // content, whereas the Thumbs.db in "empty-sub" is the only thing there and goes with it.
    EXPECT_EQ(_cleanup_game_folder(game), 2);
    EXPECT_TRUE(fs::exists(game / ".bkf-game.json"));
    EXPECT_TRUE(fs::exists(game / "desktop.ini"));
    EXPECT_TRUE(fs::exists(game / "111 - A" / "desktop.ini"));
    EXPECT_FALSE(fs::exists(game / "111 - A" / "empty-sub"));
    EXPECT_FALSE(fs::exists(game / "222 - B"));
    EXPECT_TRUE(fs::exists(game / "333 - C" / "deep" / "deeper" / "file.txt"));
}

TEST_F(FolderCleanupTest, LooseFilesKeepTheGameFolderButAreNotItems)
{
    write_file(game / "notes.txt", "x");
    fs::create_directories(game / "111 - empty");
    // Zero does not mean that the game folder is gone: a loose file keeps the folder but is not
    // counted, since only sub-folders are items.
    EXPECT_EQ(_cleanup_game_folder(game), 0);
    EXPECT_TRUE(fs::exists(game / "notes.txt"));
    EXPECT_FALSE(fs::exists(game / "111 - empty"));
}

TEST_F(FolderCleanupTest, PruneWithoutRemovingTheRootDeletesOnlyIgnorableFiles)
{
    const fs::path item = game / "111";
    write_file(item / ".bkf-item.json", "{}");
    fs::create_directories(item / "empty");
    // With false as the second argument the folder itself stays and is only emptied. The returned
    // false says that no content is left, not that something was removed.
    EXPECT_FALSE(_prune_empty_folder(item, false));
    EXPECT_TRUE(fs::is_directory(item));
    EXPECT_TRUE(fs::is_empty(item));
    // A path that does not exist counts as holding no content and raises no error.
    EXPECT_FALSE(_prune_empty_folder(temp / "missing"));
    write_file(temp / "Thumbs.db", "x");
    // The function also takes a single file: an ignorable one is deleted and gives false, an
    // ordinary one is kept and gives true.
    EXPECT_FALSE(_prune_empty_folder(temp / "Thumbs.db"));
    EXPECT_FALSE(fs::exists(temp / "Thumbs.db"));
    write_file(temp / "kept.txt", "x");
    EXPECT_TRUE(_prune_empty_folder(temp / "kept.txt"));
}

TEST_F(FolderCleanupTest, ReadOnlyCountsChangeNothing)
{
    fs::create_directories(game / "empty");
    write_file(game / "full" / "a.txt", "x");
    write_file(game / "marker-only" / ".bkf-item.json", "{}");
    // Only "full" counts. The empty folder and the one with just a marker are left out of the
    // count, yet both must still be there afterwards.
    EXPECT_EQ(count_child_items_read_only(game), 1);
    EXPECT_TRUE(fs::exists(game / "empty"));
    EXPECT_TRUE(fs::exists(game / "marker-only" / ".bkf-item.json"));
    EXPECT_FALSE(holds_content(game / "empty"));
    EXPECT_EQ(count_child_items_read_only(temp / "missing"), 0);
}

TEST_F(FolderCleanupTest, FoldersOfADownloadInProgressAreLeftAlone)
{
    const fs::path item = game / "111 - Downloading";
    write_file(game / ".bkf-game.json", "{}");
    fs::create_directories(item);
    // Only an ignorable file, so without the download this item folder would be removed.
    write_file(item / "desktop.ini", "x");
    FoldersInUse in_use;
    in_use.add_download("1", "Game", game, item);
    // Being in use protects a folder from removal but does not make it an item, so the count stays
    // zero while the files remain.
    EXPECT_EQ(_cleanup_game_folder(game, in_use), 0);
    EXPECT_TRUE(fs::exists(item / "desktop.ini"));
    EXPECT_TRUE(fs::exists(game / ".bkf-game.json"));

    // Only the game folder in use, its item folder not made yet: the game folder stays.
    fs::remove_all(item);
    FoldersInUse game_only;
    game_only.add_download("1", "Game", game, game / "not yet");
    EXPECT_EQ(_cleanup_game_folder(game, game_only), 0);
    EXPECT_TRUE(fs::exists(game));
    // Without the download the same folder goes.
    EXPECT_EQ(_cleanup_game_folder(game), 0);
    EXPECT_FALSE(fs::exists(game));
}

TEST_F(FolderCleanupTest, AFolderInUseIsRecognisedThroughALink)
{
    fs::create_directories(game / "111");
    // The download is registered through "alias" while the clean-up is given the path below
    // "root". The two spellings share no text after the temporary folder until "Game", so
    // comparing plain strings would miss the match.
    BKF_FOLDER_LINK(temp / "root", temp / "alias");
    FoldersInUse in_use;
    in_use.add_download("1", "Game", temp / "alias" / "Game", temp / "alias" / "Game" / "111");
    EXPECT_TRUE(in_use.contains(game / "111"));
    // touches() is also true for a folder above the one in use: "root" contains the game folder of
    // the download.
    EXPECT_TRUE(in_use.touches(temp / "root"));
    EXPECT_FALSE(in_use.touches(temp / "elsewhere"));
    EXPECT_EQ(_cleanup_game_folder(game, in_use), 0);
    EXPECT_TRUE(fs::exists(game / "111"));
}

TEST_F(FolderCleanupTest, ALinkBackToAParentIsNotFollowedIntoALoop)
{
    write_file(game / "111" / "deep" / "file.txt", "x");
    // Leads from inside the item back to the game folder, so a walk that kept following links
    // would never end.
    BKF_FOLDER_LINK(game, game / "111" / "deep" / "to-game");
    fs::create_directories(game / "222");
    BKF_FOLDER_LINK(game / "222", game / "222" / "self");
    // "222" holds nothing but a link to itself and still counts as an item, so the clean-up below
    // keeps it together with its link.
    EXPECT_EQ(count_child_items_read_only(game), 2);
    EXPECT_EQ(_cleanup_game_folder(game), 2);
    EXPECT_TRUE(platform::is_link(game / "111" / "deep" / "to-game"));
    EXPECT_TRUE(platform::is_link(game / "222" / "self"));
}

TEST_F(FolderCleanupTest, AnEmptyFolderReachedThroughALinkGoesAsALinkOnly)
{
    fs::create_directories(temp / "elsewhere" / "empty-target");
    fs::create_directories(game);
    BKF_FOLDER_LINK(temp / "elsewhere" / "empty-target", game / "111");
    write_file(game / "222" / "a.txt", "x");
    EXPECT_EQ(_cleanup_game_folder(game), 1);
    // symlink_status looks at the link itself and not at its target, so a link left behind would
    // be noticed even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "111")));
    EXPECT_TRUE(fs::is_directory(temp / "elsewhere" / "empty-target"));
}

TEST_F(FolderCleanupTest, ScratchFilesOfInterruptedWritesAreNotContent)
{
    write_file(game / ".bkf-game.json", "{}");
    write_file(game / ".bkf-download-111-0a1b2c3d", "partial download");
    write_file(game / "..bkf-game.json.tmp-5e6f", "{\"appId\"");
    write_file(game / "111 - A" / "..bkf-item.json.tmp-1f2e3d4c5b6a7980", "{\"app");
    write_file(game / "222 - B" / ".bkf-item.json", "{}");
    write_file(game / "222 - B" / ".bkf-old-222-9f8e7d6c", "x");
    EXPECT_EQ(count_child_items_read_only(game), 0);
    // Neither the half-written files in the game folder nor the markers and old copies in the two
    // item folders count as content, so everything goes.
    EXPECT_EQ(_cleanup_game_folder(game), 0);
    EXPECT_FALSE(fs::exists(game));

    // Beside content they stay where they are.
    write_file(game / "111 - A" / "mod.bin", "data");
    write_file(game / "111 - A" / "..bkf-item.json.tmp-1f2e", "{");
    write_file(game / ".bkf-download-111-0a1b2c3d", "partial download");
    // mod.bin makes "111 - A" an item again. Its scratch file and the one in the game folder now
    // stay, because ignorable files are removed only where no content is left.
    EXPECT_EQ(_cleanup_game_folder(game), 1);
    EXPECT_TRUE(fs::exists(game / "111 - A" / "..bkf-item.json.tmp-1f2e"));
    EXPECT_TRUE(fs::exists(game / ".bkf-download-111-0a1b2c3d"));
}

// A folder of the user's documents outside the output area: empty sub-folders, a folder holding
// only desktop.ini, a Thumbs.db; and a folder with a real file beside an empty sub-folder.
class LinkedFolderCleanupTest : public FolderCleanupTest {
protected:
    fs::path documents = temp / "documents";
    fs::path media = temp / "media";

    // By the clean-up's own rules "documents" holds no content and "media" has an empty
    // sub-folder. A clean-up that entered either through a link would therefore remove something,
    // which expect_untouched would show.
    LinkedFolderCleanupTest()
    {
        fs::create_directories(documents / "Empty Album" / "Disc 1");
        write_file(documents / "Settings" / "desktop.ini", "[.ShellClassInfo]");
        write_file(documents / "Thumbs.db", "x");
        write_file(media / "song.ogg", "x");
        fs::create_directories(media / "empty playlist");
    }

    void expect_untouched() const
    {
        EXPECT_TRUE(fs::is_directory(documents / "Empty Album" / "Disc 1"));
        EXPECT_TRUE(fs::exists(documents / "Settings" / "desktop.ini"));
        EXPECT_TRUE(fs::exists(documents / "Thumbs.db"));
        EXPECT_TRUE(fs::exists(media / "song.ogg"));
        EXPECT_TRUE(fs::is_directory(media / "empty playlist"));
    }
};

TEST_F(LinkedFolderCleanupTest, NothingBehindALinkIsRemoved)
{
    // Beside downloaded files; as the only thing in an item folder; as the item folder itself; and
    // a link whose target holds content.
    write_file(game / "111 - A" / "mod.bin", "data");
    BKF_FOLDER_LINK(documents, game / "111 - A" / "My Documents");
    fs::create_directories(game / "222 - B");
    BKF_FOLDER_LINK(documents, game / "222 - B" / "docs");
    BKF_FOLDER_LINK(documents, game / "333 - C");
    fs::create_directories(game / "444 - D" / "nested");
    BKF_FOLDER_LINK(media, game / "444 - D" / "nested" / "music");

    // The two are "111 - A", for its mod.bin, and "444 - D", whose link leads to song.ogg. The
    // links in "222 - B" and "333 - C" lead to "documents", which has no content to count.
    EXPECT_EQ(count_child_items_read_only(game), 2);
    EXPECT_EQ(_cleanup_game_folder(game), 2);
    expect_untouched();
    // Looked through to count: a link whose target holds content keeps its item; the others hold
    // nothing, so only the links themselves may go.
    EXPECT_TRUE(platform::is_link(game / "444 - D" / "nested" / "music"));
    EXPECT_TRUE(fs::exists(game / "111 - A" / "mod.bin"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "333 - C")));
}

TEST_F(LinkedFolderCleanupTest, PruningALinkChangesNothingBehindIt)
{
    fs::create_directories(game);
    BKF_FOLDER_LINK(documents, game / "docs");
    BKF_FOLDER_LINK(media, game / "music");
    // The result for a link depends on its target: false for "documents", true for "media" because
    // of song.ogg.
    EXPECT_FALSE(_prune_empty_folder(game / "docs", false));
    EXPECT_TRUE(_prune_empty_folder(game / "music"));
    EXPECT_FALSE(_prune_empty_folder(game / "docs"));
    expect_untouched();
    EXPECT_TRUE(platform::is_link(game / "music"));
}

class CleanupOutputParentTest : public FolderCleanupTest {
protected:
    std::vector<std::pair<std::string, std::string>> forgotten;
    // Stands in for the library index: it notes each id and name it is called with, so that the
    // tests can check both the values and the number of calls.
    ForgetLibraryGame forget = [this](const std::string& id, const std::string& name) {
        forgotten.emplace_back(id, name);
    };
};

TEST_F(CleanupOutputParentTest, ForgetsTheGameByItsMarkerWhenNoItemsAreLeft)
{
    write_file(game / ".bkf-game.json", R"({"appId": " 4000 ", "appName": " Garry's Mod "})");
    // The item folder named here need not exist; what gets cleaned is its parent. The marker's id
    // and name are expected without their surrounding spaces, so " 4000 " arrives as "4000".
    _cleanup_output_parent(game / "111 - gone", {}, forget);
    EXPECT_FALSE(fs::exists(game));
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_EQ(forgotten[0], (std::pair<std::string, std::string>{"4000", "Garry's Mod"}));
}

TEST_F(CleanupOutputParentTest, UsesTheFolderNameWithoutAMarkerAndKeepsGamesWithItems)
{
    fs::create_directories(game / "111 - empty");
    _cleanup_output_parent(game / "111 - empty", {}, forget);
    ASSERT_EQ(forgotten.size(), 1u);
    // Without a marker the id is unknown and passed as empty, and the name of the game folder
    // takes the place of the game's name.
    EXPECT_EQ(forgotten[0], (std::pair<std::string, std::string>{"", "Game"}));

    const fs::path other = temp / "root" / "Other";
    write_file(other / "222" / "a.txt", "x");
    _cleanup_output_parent(other / "111", {}, forget);
    // Still one entry: "Other" has an item with content, so the callback must not be called for
    // it.
    EXPECT_EQ(forgotten.size(), 1u);
    EXPECT_TRUE(fs::exists(other / "222" / "a.txt"));
}

TEST_F(CleanupOutputParentTest, SwallowsEveryError)
{
    fs::create_directories(game);
    // The empty game folder leaves no items, so the callback is reached and throws; the exception
    // must not leave the clean-up.
    EXPECT_NO_THROW(_cleanup_output_parent(game / "111", {}, [](const std::string&, const std::string&) {
        throw std::runtime_error("index could not be written");
    }));
    // Here even the parent folder is absent, which must not raise an error either.
    EXPECT_NO_THROW(_cleanup_output_parent(temp / "nowhere" / "x" / "y", {}, forget));
}

}  // namespace
}  // namespace bkf
