// Downloads that end with the item's files in its item folder: through the link, into a folder
// that held an earlier download, after retries, after a runtime reset and by the direct file.
#include "library/folder_markers.h"
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;

class PipelineSuccess : public PipelineTest {
protected:
    void expect_filed(const nlohmann::ordered_json& snapshot, const std::string& id, const std::string& title)
    {
        const fs::path item = game_folder() / (id + " - " + title);
        EXPECT_EQ(snapshot["state"], "completed");
        EXPECT_EQ(snapshot["phase"], "completed");
        EXPECT_EQ(snapshot["progressPercent"], 100.0);
        EXPECT_EQ(snapshot["access"]["status"], "supported");
        EXPECT_EQ(snapshot["access"]["message"], manager->t("supportedAccess"));
        EXPECT_EQ(snapshot["phaseMessage"], manager->t("completedStatus"));
        EXPECT_EQ(snapshot["downloadPath"], item.string());

        auto item_marker = nlohmann::json::parse(read_file(item / ".bkf-item.json"));
        // What the delivery brought is recorded with it (and compared by the freshness tests).
        EXPECT_FALSE(item_marker["files"].empty());
        item_marker.erase("files");
        // With the time of the item's last change in the details the download used (the simulator's).
        EXPECT_EQ(item_marker, (nlohmann::json{{"appId", "4000"},
                                               {"appName", "Integration Game"},
                                               {"fileId", id},
                                               {"title", title},
                                               {"timeUpdated", 1702345678}}));
        const auto game_marker = nlohmann::json::parse(read_file(game_folder() / ".bkf-game.json"));
        EXPECT_EQ(game_marker["appId"], "4000");
        EXPECT_EQ(game_marker["rootPath"], output.string());

        const nlohmann::json index = config_file("library_index.json");
        const nlohmann::json& game = index["games"]["app:4000"];
        EXPECT_EQ(game["gameFolderPath"], game_folder().string());
        EXPECT_EQ(game["rootPath"], output.string());
        EXPECT_EQ(game["items"][id]["folderName"], id + " - " + title);
        EXPECT_EQ(game["items"][id]["title"], title);
        EXPECT_EQ(game["items"][id]["timeUpdated"], 1702345678);
        EXPECT_EQ(config_file("game_routes.json")["routes"]["app:4000"]["rootPath"], output.string());

        // No trace is left beside the item folder, and SteamCMD's link is gone.
        for (const auto& entry : fs::directory_iterator(game_folder())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == ".bkf-game.json" || name.starts_with("5")) << name;
        }
        EXPECT_FALSE(fs::is_symlink(runtime / "steamapps/workshop/content/4000" / id));
    }
};

TEST_F(PipelineSuccess, AnonymousRunDeliversStraightIntoTheItemFolderThroughTheLink)
{
    const auto snapshot = download("5001");
    expect_filed(snapshot, "5001", "Green Hills");
    const fs::path item = game_folder() / "5001 - Green Hills";
    EXPECT_EQ(fs::file_size(item / "maps" / "hills.bsp"), 4000u);
    EXPECT_EQ(fs::file_size(item / "readme.txt"), 2000u);
    EXPECT_FALSE(fs::exists(runtime / "steamapps/workshop/content/4000/5001"));

    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["args"],
              (nlohmann::json{"+login", "anonymous", "+workshop_download_item", "4000", "5001", "+quit"}));
}

TEST_F(PipelineSuccess, AnEarlierDownloadIsReplacedByTheNewCopyWithoutTheLink)
{
    const fs::path item = game_folder() / "5001 - Green Hills";
    write_file(item / "stale.txt", "from an earlier download");
    _write_item_metadata(item, "4000", "Integration Game", "5001",
                         "Green Hills");  // the earlier download's record

    const auto snapshot = download("5001");

    expect_filed(snapshot, "5001", "Green Hills");
    EXPECT_FALSE(fs::exists(item / "stale.txt"));
    EXPECT_EQ(fs::file_size(item / "maps" / "hills.bsp"), 4000u);
    // SteamCMD's copy was moved into place: a re-download costs no second copy in the runtime folder.
    EXPECT_FALSE(fs::exists(runtime / "steamapps/workshop/content/4000/5001"));
    EXPECT_EQ(steamcmd_runs().size(), 1u);
}

TEST_F(PipelineSuccess, FilesAreTakenFromAFolderThatReplacedTheLink)
{
    SKIP_WITHOUT_SH_STAND_IN();
    // A SteamCMD that swaps the link at its content folder for a real folder and writes there.
    const fs::path steamcmd = runtime / std::string(steamcmd_executable_name());
    write_file(steamcmd,
               "#!/bin/sh\n"
               "dir=\"$(dirname \"$0\")/steamapps/workshop/content/$4/$5\"\n"
               "rm -f \"$dir\" && mkdir -p \"$dir\" && printf 'replaced' > \"$dir/item.txt\"\n"
               "echo \"Success. Downloaded item $5 to \\\"$dir\\\" (8 bytes)\"\n");
    fs::permissions(steamcmd, fs::perms::owner_all);

    const auto snapshot = download("5001");

    expect_filed(snapshot, "5001", "Green Hills");
    EXPECT_EQ(read_file(game_folder() / "5001 - Green Hills" / "item.txt"), "replaced");
    EXPECT_FALSE(fs::exists(runtime / "steamapps/workshop/content/4000/5001"));
}

TEST_F(PipelineSuccess, LockFailuresAreRetriedAfterAPause)
{
    const auto started = std::chrono::steady_clock::now();
    const auto snapshot = download("5002");
    expect_filed(snapshot, "5002", "Locked Twice");
    EXPECT_EQ(steamcmd_runs().size(), 3u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));  // two 1 s pauses
}

TEST_F(PipelineSuccess, AnUnexplainedAnonymousFailureResetsTheRuntimeOnce)
{
    write_file(runtime / "appcache" / "appinfo.vdf", "stale cache");
    const auto snapshot = download("5004");
    expect_filed(snapshot, "5004", "Fails Once");
    EXPECT_EQ(steamcmd_runs().size(), 2u);
    EXPECT_FALSE(fs::exists(runtime / "appcache" / "appinfo.vdf"));
    EXPECT_TRUE(fs::is_directory(runtime / "depotcache"));
}

TEST_F(PipelineSuccess, TheDirectFileIsTheFallbackAfterSteamCmdDeliveredNothing)
{
    const auto snapshot = download("5005");
    expect_filed(snapshot, "5005", "Legacy Pack");
    const fs::path item = game_folder() / "5005 - Legacy Pack";
    EXPECT_EQ(fs::file_size(item / "pack5005.zip"), 300000u);
    EXPECT_EQ(steamcmd_runs().size(), 2u);  // one run, the runtime reset, a second run
}

TEST_F(PipelineSuccess, ARestrictedItemIsFetchedWithTheConfiguredAccount)
{
    manager->set_steam_account("owner", SECRET_PASSWORD);
    const auto snapshot = download("5008");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(snapshot["downloadPath"], (output / "Licensed Game" / "5008 - Owners Only").string());
    // Anonymous download was blocked: the message says that the account brought the files.
    EXPECT_EQ(snapshot["access"]["message"], manager->t("accountSupportedAccess"));

    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["login"], "anonymous");
    EXPECT_EQ(runs[1]["login"], "owner");
    const auto& args = runs[1]["args"];
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], "+login");
    EXPECT_EQ(args[1], "owner");
    EXPECT_NE(args[2], SECRET_PASSWORD);  // the simulator records the password masked
    EXPECT_EQ(read_file(record).find(SECRET_PASSWORD), std::string::npos);
    EXPECT_EQ(snapshot.dump().find(SECRET_PASSWORD), std::string::npos);
}

TEST_F(PipelineSuccess, AGuardCodeGoesBeforeTheLogin)
{
    manager->set_steam_account("guard-email", SECRET_PASSWORD, "AB12C");
    const auto snapshot = download("5008");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]["args"][0], "+set_steam_guard_code");
    EXPECT_EQ(runs[1]["args"][2], "+login");
    EXPECT_EQ(runs[1]["args"][3], "guard-email");
    EXPECT_TRUE(runs[1]["guard_code_given"]);
    EXPECT_EQ(snapshot.dump().find("AB12C"), std::string::npos);
    EXPECT_EQ(read_file(record).find("AB12C"), std::string::npos);
    EXPECT_EQ(read_file(record).find(SECRET_PASSWORD), std::string::npos);
}

}  // namespace
}  // namespace bkf::test
