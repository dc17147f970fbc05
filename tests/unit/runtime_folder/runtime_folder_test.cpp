// The SteamCMD runtime folder: preparing it, the paths and names of a download, the login
// arguments and the clean-ups between attempts.
#include <filesystem>

#include "engine/download_session.h"
#include "engine/partial_download.h"
#include "engine/runtime_folder.h"
#include "test_fixtures.h"
#include "test_links.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Gives each test a small SteamCMD install in the sandbox (program, package, public) and points
// BKF_STEAMCMD_DIR at it. The runtime folder is only named, not created, so each test decides when
// prepare_runtime first meets it.
class RuntimeFolderTest : public test::SandboxTest {
protected:
    RuntimeFolderTest()
    {
        write_file(source / std::string(steamcmd_executable_name()), "#!/bin/sh\necho shipped\n");
        write_file(source / "package" / "steamcmd_bins.zip", "zip");
        write_file(source / "public" / "lang.txt", "text");
    }
    // Member order matters: steamcmd_dir reads source when it is initialised, so source has to be
    // declared before it. The constructor body runs after all of them and fills the folder.
    fs::path source = sandbox / "steamcmd-source";
    fs::path runtime = sandbox / "runtime";
    test::ScopedEnv steamcmd_dir{"BKF_STEAMCMD_DIR", source.string()};
};

TEST_F(RuntimeFolderTest, PrepareCopiesTheSteamCmdFilesAndCreatesItsFolders)
{
    prepare_runtime(runtime);
    EXPECT_EQ(read_file(runtime / std::string(steamcmd_executable_name())), "#!/bin/sh\necho shipped\n");
    EXPECT_EQ(read_file(runtime / "package" / "steamcmd_bins.zip"), "zip");
    EXPECT_EQ(read_file(runtime / "public" / "lang.txt"), "text");
    // Nothing in the source holds these folders, so prepare_runtime has to create them itself,
    // nested ones such as userdata/anonymous/config with their parents.
    for (const char* folder : {"logs", "steamapps/workshop/downloads", "steamapps/workshop/content", "config",
                               "userdata/anonymous/config", "appcache", "depotcache"}) {
        EXPECT_TRUE(fs::is_directory(runtime / folder)) << folder;
    }
}

TEST_F(RuntimeFolderTest, PrepareKeepsWhatSteamCmdChangedInItsFolder)
{
    // The first call fills the folder; the edits below stand for SteamCMD's own updates, which the
    // second call must not overwrite with the older source files.
    prepare_runtime(runtime);
    write_file(runtime / std::string(steamcmd_executable_name()), "updated by itself");
    write_file(runtime / "package" / "steamcmd_bins.zip", "newer");
    // Removing one folder while the program stays shows that each part is checked by itself. One
    // "already prepared" test on the program alone would leave public missing.
    fs::remove_all(runtime / "public");
    prepare_runtime(runtime);
    EXPECT_EQ(read_file(runtime / std::string(steamcmd_executable_name())), "updated by itself");
    EXPECT_EQ(read_file(runtime / "package" / "steamcmd_bins.zip"), "newer");
    EXPECT_EQ(read_file(runtime / "public" / "lang.txt"), "text");  // missing again, so copied again
}

TEST_F(RuntimeFolderTest, PrepareSkipsMissingSourcesBesideSteamCmdQuietly)
{
    fs::remove_all(source / "package");
    fs::remove_all(source / "public");
    EXPECT_NO_THROW(prepare_runtime(runtime));
    EXPECT_TRUE(fs::exists(runtime / std::string(steamcmd_executable_name())));
    // A missing source folder must not leave an empty one in the runtime, while the working
    // folders such as logs are still made.
    EXPECT_FALSE(fs::exists(runtime / "package"));
    EXPECT_TRUE(fs::is_directory(runtime / "logs"));
}

TEST_F(RuntimeFolderTest, PrepareWithoutSteamCmdSaysWhereItLookedAndWhatPointsElsewhere)
{
    const fs::path nowhere = sandbox / "nothing-here";
    // Takes the place of the fixture's value for the same variable. The folder does not exist, so
    // the setting itself is present but leads nowhere.
    test::ScopedEnv empty_source{"BKF_STEAMCMD_DIR", nowhere.string()};
    try {
        prepare_runtime(runtime);
        // Reached only when nothing was thrown. The message check sits in the handler, so without
        // this line a silent success would pass the test.
        ADD_FAILURE() << "a runtime without SteamCMD was prepared";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "SteamCMD was not found in " + nowhere.string() +
                                                 ". Set BKF_STEAMCMD_DIR to a folder that holds SteamCMD.");
    }
    EXPECT_FALSE(fs::exists(runtime / std::string(steamcmd_executable_name())));

    // A runtime folder that already holds SteamCMD (which updates itself there) needs no source.
    test::ScopedEnv shipped_source{"BKF_STEAMCMD_DIR", source.string()};
    // Fills the runtime folder from the good source first, so that the last call finds the program
    // there although the setting points at the missing folder again.
    prepare_runtime(runtime);
    test::ScopedEnv gone_source{"BKF_STEAMCMD_DIR", nowhere.string()};
    EXPECT_NO_THROW(prepare_runtime(runtime));
}

TEST_F(RuntimeFolderTest, ACopyCutShortIsRedoneAndNeverLooksComplete)
{
    // What a copy killed half-way leaves: a scratch folder, no program.
    write_file(runtime / "package.copying" / "half", "ha");
    // The leftover scratch folder has to be thrown away, not completed or renamed: "half" would
    // then turn up inside package, which the last check rules out.
    prepare_runtime(runtime);
    EXPECT_FALSE(fs::exists(runtime / "package.copying"));
    EXPECT_EQ(read_file(runtime / "package" / "steamcmd_bins.zip"), "zip");
    EXPECT_FALSE(fs::exists(runtime / "package" / "half"));
}

// Starts with no SteamCMD anywhere: HOME lies in the sandbox, so an install of the user running
// the tests is not found, and BKF_STEAMCMD_DIR has no value. Tests add installs one at a time with
// put_steamcmd.
class SteamcmdSources : public test::SandboxTest {
protected:
    void put_steamcmd(const fs::path& folder)
    {
        write_file(folder / std::string(steamcmd_executable_name()), "x");
    }
    fs::path home = sandbox / "home";
    fs::path runtime = sandbox / "runtime";
    test::ScopedEnv home_env{"HOME", home.string()};
    test::ScopedEnv no_steamcmd_dir{"BKF_STEAMCMD_DIR", std::nullopt};
};

TEST_F(SteamcmdSources, AreLookedForInOrderAndNothingFoundAsksForAFetch)
{
    // find_steamcmd reports an empty search as an origin, while prepare_runtime turns the same
    // result into a SteamcmdMissingError whose can_fetch() tells the caller that a download can
    // help.
    EXPECT_EQ(find_steamcmd(runtime).origin, SteamcmdOrigin::none);
    try {
        prepare_runtime(runtime);
        ADD_FAILURE() << "prepared without SteamCMD";
    } catch (const SteamcmdMissingError& error) {
        EXPECT_TRUE(error.can_fetch());
        EXPECT_EQ(std::string(error.what()), "SteamCMD was not found on this computer.");
    }

    // Each place found wins over the ones put before it, which come later in the order.
    struct Step {
        fs::path folder;
        SteamcmdOrigin origin;
    };
    // (On Windows the user's place is C:\steamcmd, outside the sandbox; the first-run integration
    // test borrows it.)
    const std::vector<Step> steps = {
#ifndef _WIN32
        {home / "Steam", SteamcmdOrigin::user_place},
        {home / "steamcmd", SteamcmdOrigin::user_place},
        {home / ".local" / "share" / "Steam" / "steamcmd", SteamcmdOrigin::user_place},
        {home / ".steam" / "steamcmd", SteamcmdOrigin::user_place},
#endif
        {fetched_steamcmd_dir(), SteamcmdOrigin::fetched},
    };
    // Earlier installs stay in place, so each round also proves precedence. When .steam/steamcmd
    // is added, the three other places under home exist and still lose to it; the fetched copy,
    // added last, beats all of them.
    for (const Step& step : steps) {
        put_steamcmd(step.folder);
        const SteamcmdSource found = find_steamcmd(runtime);
        EXPECT_EQ(found.origin, step.origin) << step.folder;
        EXPECT_EQ(found.folder, step.folder);
    }
    EXPECT_EQ(fetched_steamcmd_dir(), sandbox / "localappdata" / "Brackenfold" / "steamcmd");
    // prepare_runtime returns the source it used. It also puts the program into the runtime
    // folder, which matters for the checks on the configured folder below.
    const SteamcmdSource used = prepare_runtime(runtime);
    EXPECT_EQ(used.origin, SteamcmdOrigin::fetched);
    EXPECT_EQ(steamcmd_origin_name(used.origin), "fetched");

    // Nothing was put into "mine", yet find_steamcmd names it: a configured folder wins unchecked,
    // even over a runtime folder that holds the program by now. Whether SteamCMD is really there
    // comes out in prepare_runtime.
    test::ScopedEnv configured{"BKF_STEAMCMD_DIR", (sandbox / "mine").string()};
    EXPECT_EQ(find_steamcmd(runtime).origin, SteamcmdOrigin::configured);
    EXPECT_EQ(find_steamcmd(runtime).folder, sandbox / "mine");
}

TEST_F(SteamcmdSources, ARuntimeFolderWithItsOwnSteamcmdNeedsNoSource)
{
    put_steamcmd(runtime);
    EXPECT_EQ(find_steamcmd(runtime).origin, SteamcmdOrigin::runtime);
    EXPECT_NO_THROW(prepare_runtime(runtime));
}

TEST(RuntimePaths, NameTheItemFolderAfterSafeGameAndItemNames)
{
    // Both names hold characters that cannot stay in a folder name: "Half: Life" becomes "Half
    // Life" and "My/Map" becomes "My Map". A slash left in would add a folder level.
    const RuntimePaths paths = make_runtime_paths("/rt", "240", "Half: Life", "42", "My/Map", "/out");
    EXPECT_EQ(paths.output_folder, fs::path("/out/Half Life/42 - My Map"));
    // The paths inside the runtime folder are built from the ids alone, since SteamCMD lays out
    // its folders that way. The names appear only in the output folder.
    EXPECT_EQ(paths.runtime_content_root, fs::path("/rt/steamapps/workshop/content/240/42"));
    EXPECT_EQ(paths.runtime_download_item_root, fs::path("/rt/steamapps/workshop/downloads/240/42"));
    EXPECT_EQ(paths.runtime_download_app_root, fs::path("/rt/steamapps/workshop/downloads/240"));
    // One manifest serves the whole game, so its name carries the game id and not the item id.
    EXPECT_EQ(paths.appworkshop_manifest, fs::path("/rt/steamapps/workshop/appworkshop_240.acf"));
    EXPECT_EQ(paths.content_log, fs::path("/rt/logs/content_log.txt"));
    EXPECT_EQ(paths.workshop_log, fs::path("/rt/logs/workshop_log.txt"));
    EXPECT_EQ(paths.steamcmd, fs::path("/rt") / std::string(steamcmd_executable_name()));
    // Despite its name this is the output root as passed in, not the game's own folder "/out/Half
    // Life" below it.
    EXPECT_EQ(paths.game_root, fs::path("/out"));
}

TEST(RuntimePaths, FallBackToTheIdsWhenNamesAreMissing)
{
    // The id stands in for the missing title and still comes first as usual, hence twice.
    EXPECT_EQ(item_folder_name("42", ""), "42 - 42");
    EXPECT_EQ(game_folder_name("240", ""), "240");
    // Dots alone leave no usable name, and with an empty id there is nothing to fall back on but
    // the fixed word.
    EXPECT_EQ(game_folder_name("", "..."), "game");
    // Outside names never climb out of the output area.
    const RuntimePaths paths = make_runtime_paths("/rt", "7", "../../etc", "9", "../..", "/out");
    // Two levels up from the item folder must be exactly the output root. Had "../../etc"
    // survived, the path would have more parts and this step would end somewhere else.
    EXPECT_EQ(paths.output_folder.parent_path().parent_path(), fs::path("/out"));
}

TEST(LoginArguments, FollowTheAccountThatIsHeld)
{
    struct Case {
        std::optional<SteamAccountProfile> profile;
        std::vector<std::string> expected;
    };
    // The profile holds name, password and guard code, compared after trimming. A blank name means
    // anonymous, whatever else is set. A blank password adds +@NoPromptForPassword, so that
    // SteamCMD does not stop to ask for one. A password that is set never appears among the
    // arguments. SteamCMD runs its commands in order, so the guard code and the prompt setting
    // must stand before +login.
    const Case cases[] = {
        {std::nullopt, {"+login", "anonymous"}},
        {SteamAccountProfile{"  ", "pw", "code"}, {"+login", "anonymous"}},
        {SteamAccountProfile{" name ", " ", ""}, {"+@NoPromptForPassword", "1", "+login", "name"}},
        {SteamAccountProfile{"name", " pw ", ""}, {"+login", "name"}},
        {SteamAccountProfile{"name", "pw", " AB12C "}, {"+set_steam_guard_code", "AB12C", "+login", "name"}},
        {SteamAccountProfile{"name", "", "AB12C"},
         {"+set_steam_guard_code", "AB12C", "+@NoPromptForPassword", "1", "+login", "name"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_login_arguments(c.profile), c.expected);
    }
}

TEST_F(RuntimeFolderTest, ClearingRemovesOnlyThisItemsTraces)
{
    prepare_runtime(runtime);
    const RuntimePaths paths = make_runtime_paths(runtime, "240", "Game", "42", "Map", sandbox / "out");
    write_file(paths.runtime_download_item_root / "part.bin", "x");
    write_file(paths.appworkshop_manifest, "acf");
    write_file(paths.downloads_root / "state_240_42.patch", "p");
    // Guards the prefix match: "state_240" alone would also fit game 2400, so the underscore after
    // the id has to be part of the match.
    write_file(paths.downloads_root / "state_2400_1.patch", "other game");
    // Matches by name but lies one level down, so it stays only if the search for patch files does
    // not enter sub-folders.
    write_file(paths.downloads_root / "240" / "state_240_nested.patch", "in a sub-folder");
    write_file(paths.downloads_root / "240" / "43" / "other item", "stays");
    // A link at the content folder goes as a link; what it points to stays.
    write_file(sandbox / "out" / "kept.txt", "kept");
    // The link needs an existing parent folder, but the content folder itself must not exist yet,
    // as the link takes its place.
    fs::create_directories(paths.runtime_content_root.parent_path());
    BKF_FOLDER_LINK(sandbox / "out", paths.runtime_content_root);

    // Without a third argument the partial download goes as well; the next test passes
    // PartialDownload::keep.
    clear_runtime_workshop_state(paths, "240");

    EXPECT_FALSE(fs::exists(paths.runtime_download_item_root));
    // Asks about the link itself. fs::exists follows links and would judge the target instead.
    EXPECT_FALSE(platform::is_link(paths.runtime_content_root));
    EXPECT_FALSE(fs::exists(paths.appworkshop_manifest));
    EXPECT_FALSE(fs::exists(paths.downloads_root / "state_240_42.patch"));
    EXPECT_TRUE(fs::exists(paths.downloads_root / "state_2400_1.patch"));
    EXPECT_TRUE(fs::exists(paths.downloads_root / "240" / "state_240_nested.patch"));
    EXPECT_TRUE(fs::exists(paths.downloads_root / "240" / "43" / "other item"));
    // A removal that walked through the link would have deleted this file, which stands for an
    // item already delivered.
    EXPECT_EQ(read_file(sandbox / "out" / "kept.txt"), "kept");
}

// A partial download kept for the next try stays through a clean-up that keeps it (with its own
// patch-state file), until another item's download needs the runtime folder or a day has passed.
TEST_F(RuntimeFolderTest, AKeptPartialDownloadStaysForTheItemsNextTryOnly)
{
    prepare_runtime(runtime);
    const RuntimePaths paths = make_runtime_paths(runtime, "240", "Game", "42", "Map", sandbox / "out");
    const RuntimePaths other = make_runtime_paths(runtime, "240", "Game", "43", "Other", sandbox / "out");
    EXPECT_EQ(keep_partial_download(paths), 0u);  // nothing there: nothing kept
    // Sets up leftovers of three kinds: this item's, another item's of the same game, and one of
    // another game. Each clean-up below has to tell them apart.
    write_file(paths.runtime_download_item_root / "part.bin", std::string(5000, 'x'));
    write_file(paths.downloads_root / "state_240_42.patch", "own");
    write_file(paths.downloads_root / "state_240_7.patch", "another item's");
    write_file(other.runtime_download_item_root / "part.bin", "another item's bytes");
    write_file(paths.downloads_root / "4000" / "9" / "part.bin", "another game's bytes");

    EXPECT_FALSE(partial_download_usable(paths));  // a leftover nobody kept is not carried on
    // The return value is a size in bytes. At least the 5000 of part.bin must be counted; the
    // check leaves room for more.
    EXPECT_GE(keep_partial_download(paths), 5000u);
    EXPECT_TRUE(partial_download_usable(paths));
    // The second argument replaces the current time, so the one-day limit is tested without
    // waiting: 25 hours is just past it.
    EXPECT_FALSE(partial_download_usable(paths, std::chrono::system_clock::now() + std::chrono::hours(25)));
    EXPECT_FALSE(partial_download_usable(other));  // kept for another item

    // Keeping covers only this item: state_240_42.patch stays, while state_240_7.patch goes
    // although it belongs to the same game.
    clear_runtime_workshop_state(paths, "240", PartialDownload::keep);
    EXPECT_EQ(read_file(paths.runtime_download_item_root / "part.bin"), std::string(5000, 'x'));
    EXPECT_EQ(read_file(paths.downloads_root / "state_240_42.patch"), "own");
    EXPECT_FALSE(fs::exists(paths.downloads_root / "state_240_7.patch"));

    // Reaches further than the clean-up above, which left other items' downloads alone: item 43 of
    // this game and item 9 of game 4000 both go.
    remove_other_partial_downloads(paths);
    EXPECT_TRUE(fs::exists(paths.runtime_download_item_root / "part.bin"));
    EXPECT_FALSE(fs::exists(other.runtime_download_item_root));
    EXPECT_FALSE(fs::exists(paths.downloads_root / "4000" / "9"));

    remove_other_partial_downloads(other);  // the other item's download needs the folder now
    EXPECT_FALSE(fs::exists(paths.runtime_download_item_root));
    EXPECT_FALSE(fs::exists(paths.downloads_root / "state_240_42.patch"));
    // Puts the very same bytes back, so that only the missing note can make the download unusable.
    write_file(paths.runtime_download_item_root / "part.bin", std::string(5000, 'x'));
    EXPECT_FALSE(partial_download_usable(paths));  // the note went with it
}

TEST_F(RuntimeFolderTest, RestartEmptiesTheCachesAndSkipsOldLogLines)
{
    prepare_runtime(runtime);
    const RuntimePaths paths = make_runtime_paths(runtime, "240", "Game", "42", "Map", sandbox / "out");
    write_file(runtime / "appcache" / "appinfo.vdf", "cache");
    write_file(runtime / "depotcache" / "1.manifest", "cache");
    // An old line that reads like a running download. If the restart did not skip it, the new run
    // would seem to be downloading already.
    write_file(paths.content_log, "[2024-01-01 00:00:00] AppID 240 update changed : Running,Downloading,\n");
    write_file(paths.workshop_log, "12345");
    // Missing on purpose: the restart has to prepare the runtime folder again, not only empty its
    // caches.
    fs::remove_all(runtime / "public");
    DownloadSession session("id", "?id=42", "42");
    session.item.app_id = "240";

    restart_steamcmd_runtime(session, paths, runtime, "Starting SteamCMD...");

    // The folder must still be there after it is emptied; fs::is_empty would throw on a missing
    // one.
    EXPECT_TRUE(fs::is_directory(runtime / "appcache"));
    EXPECT_TRUE(fs::is_empty(runtime / "appcache"));
    EXPECT_TRUE(fs::is_empty(runtime / "depotcache"));
    EXPECT_TRUE(fs::exists(runtime / "public" / "lang.txt"));
    // Each offset is the size of its log at the restart, so reading starts behind the old text:
    // "12345" gives 5.
    EXPECT_EQ(session.log_offsets.content, fs::file_size(paths.content_log));
    EXPECT_EQ(session.log_offsets.workshop, 5u);
    EXPECT_EQ(session.phase, PHASE_STARTING);
    EXPECT_EQ(session.phase_message, "Starting SteamCMD...");
    EXPECT_EQ(session.progress_mode, PROGRESS_INDETERMINATE);
}

}  // namespace
}  // namespace bkf
