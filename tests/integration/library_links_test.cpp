// The game library over an item folder that holds a link to a folder of the user's own, outside
// the output root: the listing looks through the link to count the item but removes nothing
// behind it, however empty the folders there are.
#include "library/normalised_path.h"
#include "pipeline_fixture.h"
#include "test_links.h"
#include "text/path_text.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;

class LibraryLinks : public PipelineTest {};

TEST_F(LibraryLinks, ListingLeavesTheFoldersBehindALinkInAnItemFolderAlone)
{
    ASSERT_EQ(download("5001")["state"], "completed");
    const fs::path item = game_folder() / item_folder_name("5001", "Green Hills");
    ASSERT_TRUE(fs::is_directory(item));

    // The user's documents: nothing in them counts as content.
    const fs::path documents = sandbox / "documents";
    fs::create_directories(documents / "Empty Album" / "Disc 1");
    write_file(documents / "Settings" / "desktop.ini", "[.ShellClassInfo]");
    write_file(documents / "Thumbs.db", "x");
    // Linked from beside the downloaded files, and from an item folder that holds nothing else.
    BKF_FOLDER_LINK(documents, item / "My Documents");
    fs::create_directories(game_folder() / "9999 - Linked");
    BKF_FOLDER_LINK(documents, game_folder() / "9999 - Linked" / "docs");

    const std::vector<GameEntry> entries = manager->list_game_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].game_folder_path, path_to_utf8(normalise_path(game_folder())));
    EXPECT_EQ(entries[0].items, 1);

    EXPECT_TRUE(fs::is_directory(documents / "Empty Album" / "Disc 1"));
    EXPECT_TRUE(fs::exists(documents / "Settings" / "desktop.ini"));
    EXPECT_TRUE(fs::exists(documents / "Thumbs.db"));
    EXPECT_TRUE(fs::exists(item / "maps"));
}

}  // namespace
}  // namespace bkf::test
