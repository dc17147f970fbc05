// The game library while a download runs: a listing must not clean up the download's empty item
// folder or its game folder, a relocation of that game is refused and moves nothing, and the
// download then completes into its folder. Folders are opened through a recording opener.
#include "library/folder_opening.h"
#include "library/normalised_path.h"
#include "pipeline_fixture.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LibraryDuringDownload : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        manager.reset();
        auto store = std::make_shared<LanguageStore>(data / "config" / "server.json");
        FolderOpener opener = [this](const fs::path& path) { opened.push_back(path); };
        manager = std::make_unique<DownloadManager>(store, runtime, output, data, opener);
    }

    std::string state_of(const std::string& job) { return (*manager->get_session(job))["state"]; }

    std::vector<fs::path> opened;
};

TEST_F(LibraryDuringDownload, ListingAndRelocationLeaveTheRunningDownloadAlone)
{
    // An earlier item of the game whose folder the user has deleted: the index still names the game
    // folder, so a listing would clean the game folder up if it were not in use.
    ASSERT_EQ(download("5001")["state"], "completed");
    fs::remove_all(game_folder() / item_folder_name("5001", "Green Hills"));
    const fs::path item = game_folder() / item_folder_name("5015", "Slow Map");

    const std::string job = manager->start_download(item_url("5015"))["jobId"];
    ASSERT_TRUE(wait_for([&] { return state_of(job) == "running" && fs::exists(item); }, 30s));

    // Listing: the empty item folder of the download and its game folder stay.
    manager->list_game_entries();
    EXPECT_TRUE(fs::is_directory(item));
    EXPECT_TRUE(fs::is_directory(game_folder()));

    // Relocating the game: refused, nothing moves and the route stays.
    const fs::path elsewhere = sandbox / "elsewhere";
    const fs::path root_before = manager->resolve_game_output_root("4000", "Integration Game");
    EXPECT_THROW(manager->set_game_output_root("app:4000", "4000", "Integration Game", elsewhere), OsError);
    EXPECT_TRUE(fs::is_directory(item));
    EXPECT_FALSE(fs::exists(elsewhere / "Integration Game"));
    EXPECT_EQ(manager->resolve_game_output_root("4000", "Integration Game"), root_before);

    // Both ran while the download was still going, and it completes into its folder.
    EXPECT_EQ(state_of(job), "running");
    const nlohmann::ordered_json done = wait_until_ended(job);
    EXPECT_EQ(done["state"], "completed") << done.dump(2);
    EXPECT_EQ(fs::file_size(item / "maps" / "slow.bsp"), 800000u);

    const std::vector<GameEntry> entries = manager->list_game_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].app_id, "4000");
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(normalise_path(game_folder())));
    EXPECT_EQ(entries[0].items, 1);

    // Its folder opens; after the download the game can be relocated.
    manager->open_download_folder(job);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], normalise_path(item));
    const GameEntry moved = manager->set_game_output_root("app:4000", "4000", "Integration Game", elsewhere);
    EXPECT_EQ(moved.items, 1);
    EXPECT_TRUE(fs::exists(elsewhere / "Integration Game" / item.filename() / "maps" / "slow.bsp"));
    EXPECT_FALSE(fs::exists(game_folder()));
}

}  // namespace
}  // namespace bkf::test
