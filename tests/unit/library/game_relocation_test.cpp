/*
 * Tests sending a game's folder to another root, the copy used between volumes, and opening a
 * folder in the file manager. The relocation cases lay out items through the LibraryTest fixture,
 * call `set_game_output_root` with hooks bound to the fixture's state, and compare the returned
 * entry, the disk and the stored routes. The remaining cases work on plain temporary folders, with
 * an opener that only records paths.
 */
#include "library/game_relocation.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "library/folder_opening.h"
#include "library_fixture.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class GameRelocationTest : public test::LibraryTest {
protected:
    // The hooks reach the fixture's members through `this`, so a change a test makes to `routes`
    // or `in_use` is seen by the next call. The store hook also writes the settings file under
    // `writable`.
    GameRelocationHooks hooks{
        [this] { return list(); },
        [this](const std::string& id, const std::string& name, const fs::path& root) {
            return _store_game_route_locked(routes, writable, id, name, root);
        },
        [this] { return in_use; },
    };
    fs::path new_root = temp / "new-root";

    // Routes store their root in canonical form, so expectations need it too. `weakly_canonical`
    // also accepts a root that has not been created yet.
    fs::path canonical_new_root() const { return fs::weakly_canonical(new_root); }
};

TEST_F(GameRelocationTest, MovesTheGameFolderWithItsItemsAndStoresTheRoute)
{
    download(public_root, "4000", "Garry's Mod", "111");
    download(public_root, "4000", "Garry's Mod", "222");
    const GameEntry moved = set_game_output_root(hooks, "app:4000", "4000", "Garry's Mod", new_root);
    const fs::path target = canonical_new_root() / "Garry's Mod";
    EXPECT_EQ(moved.game_folder_path, path_to_utf8(target));
    EXPECT_EQ(moved.items, 2);
    EXPECT_EQ(moved.app_id, "4000");
    EXPECT_FALSE(fs::exists(public_root / "Garry's Mod"));
    EXPECT_TRUE(fs::exists(target / "111 - Item" / "content.bin"));
    EXPECT_TRUE(fs::exists(target / ".bkf-game.json"));
    ASSERT_NE(routes.find("app:4000"), nullptr);
    EXPECT_EQ(routes.find("app:4000")->root_path, path_to_utf8(canonical_new_root()));
    // The settings file must give back the same routes as the ones in memory.
    EXPECT_EQ(load_game_routes(writable), routes);
}

TEST_F(GameRelocationTest, SendingAGameToTheRootItHasMovesNothingButRewritesTheRoute)
{
    download(public_root, "1", "Game", "111");
    // The path ends in `/./`, so its text differs from `public_root` though the folder is the
    // same. Comparing the raw text would take this for a new root.
    const GameEntry same = set_game_output_root(hooks, "app:1", "1", "Game", public_root / "." / "");
    EXPECT_EQ(same.game_folder_path, path_to_utf8(public_root / "Game"));
    EXPECT_TRUE(fs::exists(public_root / "Game" / "111 - Item" / "content.bin"));
    // `download` stores no route, so a settings file found here was written by the relocation
    // call.
    EXPECT_TRUE(fs::exists(game_routes_settings_path(writable)));
    EXPECT_EQ(routes.find("app:1")->root_path, path_to_utf8(public_root));
}

TEST_F(GameRelocationTest, ARootThatAlreadyHoldsTheGamesFolderGetsTheRouteOnly)
{
    download(public_root, "1", "Game", "111");
    // A folder named `Game` already stands where the move would put this one. The two are not
    // merged: the items stay where they are and the unrelated file keeps its content.
    write_file(new_root / "Game" / "unrelated.txt", "x");
    const GameEntry entry = set_game_output_root(hooks, "app:1", "1", "Game", new_root);
    // The entry names the folder that holds the items now, while the route checked below already
    // names the new root, so the two differ on purpose.
    EXPECT_EQ(entry.game_folder_path, path_to_utf8(public_root / "Game"));
    EXPECT_TRUE(fs::exists(public_root / "Game" / "111 - Item" / "content.bin"));
    EXPECT_EQ(read_file(new_root / "Game" / "unrelated.txt"), "x");
    EXPECT_EQ(routes.find("app:1")->root_path, path_to_utf8(canonical_new_root()));
}

TEST_F(GameRelocationTest, AGameFoundOnlyByTheScanMovesUnderItsGameName)
{
    // Written without markers or an index record, so only a scan of the root can find this game,
    // and its key comes from the folder name.
    write_file(public_root / "odd folder" / "1" / "mod.pak", "x");
    const GameEntry entry = set_game_output_root(hooks, "name:odd folder", "", "Odd Game", new_root);
    EXPECT_FALSE(fs::exists(public_root / "odd folder"));
    EXPECT_TRUE(fs::exists(new_root / "Odd Game" / "1" / "mod.pak"));
    EXPECT_EQ(entry.game_folder_path, path_to_utf8(canonical_new_root() / "Odd Game"));
    EXPECT_EQ(entry.items, 1);
    // The route is keyed by the name passed in, not by the old key: "Odd Game" gives `name:odd
    // game`.
    EXPECT_NE(routes.find("name:odd game"), nullptr);
}

TEST_F(GameRelocationTest, AnUnwritableRootFailsBeforeAnythingMovesOrIsStored)
{
    download(public_root, "1", "Game", "111");
    write_file(temp / "a-file", "x");
    // A regular file as the parent makes the root impossible to create, whatever rights the test
    // runs with.
    const fs::path bad = temp / "a-file" / "root";
    try {
        set_game_output_root(hooks, "app:1", "1", "Game", bad);
        FAIL() << "expected OsError";
    } catch (const OsError& error) {
        // The error text is the root as the caller passed it.
        EXPECT_EQ(std::string(error.what()), path_to_utf8(bad));
    }
    EXPECT_TRUE(fs::exists(public_root / "Game" / "111 - Item" / "content.bin"));
    EXPECT_TRUE(routes.empty());
}

TEST_F(GameRelocationTest, AnUnknownGameKeyStoresTheRouteAndReturnsAnEmptyEntry)
{
    const GameEntry entry = set_game_output_root(hooks, "app:9", "9", "New Game", new_root);
    EXPECT_EQ(entry.game_key, "app:9");
    EXPECT_EQ(entry.app_name, "New Game");
    EXPECT_EQ(entry.items, 0);
    EXPECT_TRUE(entry.configured);
    EXPECT_EQ(entry.root_path, path_to_utf8(canonical_new_root()));
    // Nothing is on disk for this game, so the path is simply the new root joined with the given
    // name.
    EXPECT_EQ(entry.game_folder_path, path_to_utf8(canonical_new_root() / "New Game"));
    EXPECT_NE(routes.find("app:9"), nullptr);
}

TEST_F(GameRelocationTest, ARelocationWhileTheGameDownloadsIsRefusedAndNothingChanges)
{
    download(public_root, "1", "Game", "111");
    const fs::path busy_item = public_root / "Game" / "222 - Busy";
    fs::create_directories(busy_item);
    struct Case {
        const char* name;
        std::string app_id;
        std::string app_name;
    };
    // Each case ties the download to the game in a different way: by app id although the name
    // differs, by name regardless of case, and, with neither known, by the game folder alone.
    const Case cases[] = {
        {"same app id", "1", "Renamed"},
        {"same name", "", "GAME"},
        {"game not known yet", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty record, so that each case is refused because of its own download
        // and not one left from the case before.
        in_use = FoldersInUse();
        in_use.add_download(c.app_id, c.app_name, public_root / "Game", busy_item);
        EXPECT_THROW(set_game_output_root(hooks, "app:1", "1", "Game", new_root), OsError);
        EXPECT_TRUE(fs::exists(public_root / "Game" / "111 - Item" / "content.bin"));
        EXPECT_TRUE(fs::is_directory(busy_item));
        EXPECT_TRUE(routes.empty());
    }
    // Another game's download does not stand in the way.
    in_use = FoldersInUse();
    in_use.add_download("2", "Other", public_root / "Other", public_root / "Other" / "1");
    // The count is 1 although the game folder has two sub-folders: `222 - Busy` is empty.
    EXPECT_EQ(set_game_output_root(hooks, "app:1", "1", "Game", new_root).items, 1);
}

TEST_F(GameRelocationTest, ARootInsideTheGameFolderFailsAndStoresNothing)
{
    download(public_root, "1", "Game", "111");
    // A folder cannot be moved into itself, and the failure has to come before the route is
    // stored.
    EXPECT_THROW(set_game_output_root(hooks, "app:1", "1", "Game", public_root / "Game" / "inner"), OsError);
    EXPECT_TRUE(fs::exists(public_root / "Game" / "111 - Item" / "content.bin"));
    EXPECT_TRUE(routes.empty());
}

TEST(MoveGameFolder, ACopyBetweenVolumesKeepsFileTimesAndRemovesTheOldFolder)
{
    test::TempDir temp;
    std::error_code ec;
    // On Linux this is a filesystem held in memory, normally separate from the one with the
    // temporary folder. Systems without it skip the test.
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm, ec) || fs::equivalent(shm, temp.path(), ec)) {
        GTEST_SKIP() << "no second volume";
    }
    const fs::path target = shm / ("bkf-move-" + temp.path().filename().string());
    // The target lies outside `temp`, whose cleanup does not reach it. The destructor removes it
    // on every return, a failed assertion included, and the `error_code` overload keeps a failed
    // removal from throwing there.
    struct RemoveAfter {
        fs::path path;
        ~RemoveAfter()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove_after{target};
    const fs::path source = temp / "Game";
    write_file(source / "111" / "a.bin", "abc");
    // Two days back, so a copy stamped with the current time cannot match by chance.
    fs::last_write_time(source / "111" / "a.bin", fs::file_time_type::clock::now() - std::chrono::hours(48));
    // As the disk keeps it (some systems keep coarser times than the clock gives).
    const auto old_time = fs::last_write_time(source / "111" / "a.bin");
    EXPECT_FALSE(move_game_folder(source, target).has_value());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read_file(target / "111" / "a.bin"), "abc");
    EXPECT_EQ(fs::last_write_time(target / "111" / "a.bin"), old_time);
}

#ifndef _WIN32
TEST(MoveGameFolder, ACopyThatFailsPartWayLeavesTheSourceWholeAndNoHalfCopy)
{
    test::TempDir temp;
    const fs::path source = temp / "Game";
    write_file(source / "111" / "a.bin", "abc");
    write_file(source / "222" / "b.bin", "def");
    // A named pipe cannot be copied as a file.
    ASSERT_EQ(::mkfifo((source / "222" / "pipe").c_str(), 0600), 0);
    const fs::path target = temp / "elsewhere" / "Game";
    // Called directly, so the copy runs although both folders are on one volume, where a rename
    // would be enough.
    EXPECT_THROW(move_folder_across_volumes(source, target), OsError);
    EXPECT_EQ(read_file(source / "111" / "a.bin"), "abc");
    EXPECT_EQ(read_file(source / "222" / "b.bin"), "def");
    EXPECT_FALSE(fs::exists(target));
}
#else
// Keeps the case in the Windows test list under the same name, reported as skipped.
TEST(MoveGameFolder, ACopyThatFailsPartWayLeavesTheSourceWholeAndNoHalfCopy)
{
    GTEST_SKIP() << "needs a named pipe in a folder (mkfifo), which Windows folders cannot hold";
}
#endif

class FolderOpeningTest : public ::testing::Test {
protected:
    test::TempDir temp;
    std::vector<fs::path> opened;
    // Takes the place of the file manager: it notes the path and starts nothing, so an empty
    // `opened` shows that no start was tried.
    FolderOpener opener = [this](const fs::path& path) { opened.push_back(path); };
};

TEST_F(FolderOpeningTest, OpensTheNormalisedPath)
{
    fs::create_directories(temp / "game");
    open_path_in_explorer(temp / "game" / "." / "", opener);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], fs::canonical(temp / "game"));
    open_download_folder(path_to_utf8(temp / "game"), opener);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(FolderOpeningTest, AMissingFolderOrDownloadPathFailsAndStartsNothing)
{
    const fs::path deleted = temp / "deleted";
    try {
        open_path_in_explorer(deleted, opener);
        FAIL() << "expected NotFoundError";
    } catch (const NotFoundError& error) {
        // The message carries the normalised path, unlike a failed relocation, which reports the
        // root as passed.
        EXPECT_EQ(std::string(error.what()), path_to_utf8(fs::weakly_canonical(deleted)));
    }
    EXPECT_THROW(open_download_folder("", opener), NotFoundError);
    EXPECT_THROW(open_download_folder(path_to_utf8(deleted), opener), NotFoundError);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace bkf
