// The manager's library operations: listing what the index records, relocating a game through the
// manager, and opening folders with a recording opener instead of a file manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/download_manager.h"
#include "i18n/language_store.h"
#include "library/folder_markers.h"
#include "library/folder_opening.h"
#include "library/game_routes.h"
#include "library/library_index.h"
#include "library/normalised_path.h"
#include "test_fixtures.h"
#include "text/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::write_file;

// Nothing listens on the discard port: a download started here fails at once, on loopback.
constexpr const char* CLOSED_SERVICE = "http://127.0.0.1:9";

class ManagerLibraryTest : public test::SandboxTest {
protected:
    ManagerLibraryTest()
    {
        for (const char* name : {"BKF_STEAM_USERNAME", "STEAM_USERNAME", "BKF_STEAM_PASSWORD",
                                 "STEAM_PASSWORD", "BKF_STEAM_GUARD_CODE", "STEAM_GUARD_CODE"}) {
            env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        for (const char* name : {"BKF_STEAM_API_URL", "BKF_STORE_API_URL", "BKF_COMMUNITY_URL"}) {
            env.push_back(std::make_unique<ScopedEnv>(name, CLOSED_SERVICE));
        }
        fs::create_directories(output);
        output = normalise_path(output);
    }

    std::unique_ptr<DownloadManager> make_manager()
    {
        const LanguageStartup startup =
            ensure_language_file(data, fs::path(BKF_TEST_SOURCE_DIR) / "resources");
        FolderOpener opener = [this](const fs::path& path) { opened.push_back(path); };
        return std::make_unique<DownloadManager>(startup.store, sandbox / "runtime", output, data, opener);
    }

    // A finished download as the pipeline leaves it, recorded in the index file before the manager
    // reads it. Returns the item folder.
    fs::path record_download(const fs::path& root, const std::string& app_id, const std::string& app_name,
                             const std::string& file_id, bool with_files = true)
    {
        const fs::path game = root / app_name;
        const fs::path item = game / (file_id + " - Item");
        fs::create_directories(item);
        if (with_files) {
            write_file(item / "content.bin", "data");
        }
        _write_game_metadata(game, app_id, app_name, root);
        _write_item_metadata(item, app_id, app_name, file_id, "Item");
        nlohmann::ordered_json index = load_library_index(data);
        _remember_library_item_locked(index, data, app_id, app_name, root, game, file_id, "Item", item);
        return item;
    }

    std::vector<std::unique_ptr<ScopedEnv>> env;
    fs::path data = sandbox / "data";
    fs::path output = sandbox / "out";
    std::vector<fs::path> opened;
};

TEST_F(ManagerLibraryTest, ListsRecordedGamesAndCleansUpTheEmptyOnes)
{
    record_download(output, "10", "Alpha", "501");
    record_download(output, "20", "Beta", "601", /*with_files=*/false);
    auto manager = make_manager();

    const std::vector<GameEntry> entries = manager->list_game_entries();

    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].game_key, "app:10");
    EXPECT_EQ(entries[0].app_name, "Alpha");
    EXPECT_EQ(entries[0].root_path, path_to_utf8(output));
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(output / "Alpha"));
    EXPECT_EQ(entries[0].items, 1);
    EXPECT_TRUE(entries[0].configured);
    // The game whose only item folder was empty is gone from the disk and from the saved index.
    EXPECT_FALSE(fs::exists(output / "Beta"));
    const nlohmann::ordered_json saved = load_library_index(data);
    EXPECT_TRUE(saved["games"].contains("app:10"));
    EXPECT_FALSE(saved["games"].contains("app:20"));
}

// An index edited by hand or damaged may name a folder outside every output root: the listing
// drops that record and never cleans up where it points.
TEST_F(ManagerLibraryTest, ListingDropsARecordThatPointsOutsideTheOutputRoots)
{
    record_download(output, "10", "Alpha", "501");
    const fs::path documents = normalise_path(sandbox.path()) / "documents";
    fs::create_directories(documents / "empty-album");
    write_file(documents / "settings" / "desktop.ini", "[.ShellClassInfo]");
    nlohmann::ordered_json index = load_library_index(data);
    _remember_library_item_locked(index, data, "30", "Gamma", documents.parent_path(), documents, "701",
                                  "Item", documents / "empty-album");
    auto manager = make_manager();

    const std::vector<GameEntry> entries = manager->list_game_entries();

    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].app_name, "Alpha");
    EXPECT_TRUE(fs::is_directory(documents / "empty-album"));
    EXPECT_TRUE(fs::exists(documents / "settings" / "desktop.ini"));
    EXPECT_FALSE(load_library_index(data)["games"].contains("app:30"));
}

TEST_F(ManagerLibraryTest, RelocationMovesTheGameAndStoresItsRoute)
{
    record_download(output, "10", "Alpha", "501");
    record_download(output, "20", "Beta", "601");
    auto manager = make_manager();
    const fs::path elsewhere = sandbox / "elsewhere";

    const GameEntry moved = manager->set_game_output_root("app:10", "10", "Alpha", elsewhere);

    const fs::path target = normalise_path(elsewhere);
    EXPECT_EQ(moved.app_id, "10");
    EXPECT_EQ(moved.game_folder_path, path_to_utf8(target / "Alpha"));
    EXPECT_EQ(moved.items, 1);
    EXPECT_FALSE(fs::exists(output / "Alpha"));
    EXPECT_TRUE(fs::exists(target / "Alpha" / "501 - Item" / "content.bin"));
    EXPECT_TRUE(fs::exists(output / "Beta" / "601 - Item" / "content.bin"));  // the other game stays

    // Later downloads of the game go to the new root, and the route survives a restart.
    EXPECT_EQ(manager->resolve_game_output_root("10", "Alpha"), target);
    EXPECT_EQ(manager->resolve_game_output_root("20", "Beta"), output);
    const GameRoutes saved_routes = load_game_routes(data);
    const GameRoute* saved_route = saved_routes.find("app:10");
    ASSERT_NE(saved_route, nullptr);
    EXPECT_EQ(saved_route->root_path, path_to_utf8(target));

    // The index no longer names the old folder; a new manager lists the game in its new place.
    const nlohmann::ordered_json saved = load_library_index(data);
    EXPECT_FALSE(saved["games"].contains("app:10"));
    manager.reset();
    auto restarted = make_manager();
    const std::vector<GameEntry> entries = restarted->list_game_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(target / "Alpha"));
    EXPECT_EQ(entries[1].game_folder_path, path_to_utf8(output / "Beta"));
}

TEST_F(ManagerLibraryTest, RelocationToAnUnwritableRootFailsBeforeAnythingMoves)
{
    record_download(output, "10", "Alpha", "501");
    write_file(sandbox / "a-file", "not a folder");
    auto manager = make_manager();

    EXPECT_THROW(manager->set_game_output_root("app:10", "10", "Alpha", sandbox / "a-file" / "root"),
                 OsError);

    EXPECT_TRUE(fs::exists(output / "Alpha" / "501 - Item" / "content.bin"));
    EXPECT_EQ(manager->resolve_game_output_root("10", "Alpha"), output);
    EXPECT_EQ(load_game_routes(data).find("app:10"), nullptr);
}

TEST_F(ManagerLibraryTest, OpensAnExistingPathInItsNormalisedForm)
{
    fs::create_directories(output / "Alpha");
    auto manager = make_manager();

    manager->open_path_in_explorer(output / "Alpha" / "." / "");

    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], output / "Alpha");
}

TEST_F(ManagerLibraryTest, OpeningAMissingPathFailsWithThePathAndStartsNothing)
{
    auto manager = make_manager();
    const fs::path missing = output / "Gone" / ".." / "Gone";
    try {
        manager->open_path_in_explorer(missing);
        FAIL() << "no error for a missing path";
    } catch (const NotFoundError& error) {
        EXPECT_EQ(error.what(), path_to_utf8(output / "Gone"));
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(ManagerLibraryTest, OpeningTheFolderOfAnUnknownSessionFails)
{
    auto manager = make_manager();
    for (const std::string id : {"", "no-such-session"}) {
        try {
            manager->open_download_folder(id);
            FAIL() << "no error for session id '" << id << "'";
        } catch (const NotFoundError& error) {
            EXPECT_STREQ(error.what(), "Session not found");
        }
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(ManagerLibraryTest, OpeningTheFolderOfADownloadWithoutOneFails)
{
    auto manager = make_manager();
    const std::string job_id =
        manager->start_download("https://steamcommunity.com/sharedfiles/filedetails/?id=777")["jobId"];
    ASSERT_TRUE(
        test::wait_for([&] { return manager->active_download_id() != job_id; }, std::chrono::seconds(30)));
    ASSERT_EQ((*manager->get_session(job_id))["state"], "failed");

    EXPECT_THROW(manager->open_download_folder(job_id), NotFoundError);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace bkf
