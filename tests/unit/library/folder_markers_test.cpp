#include "library/folder_markers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/file_ops.h"
#include "test_fixtures.h"
#include "test_links.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<RecordedFile>;

// Each item of a game delivers the game's marker: one that already says the same is left as it is.
TEST(GameMarker, IsWrittenOnlyWhenItWouldSaySomethingElse)
{
    TempDir temp;
    const fs::path game = temp / "Game";
    const fs::path marker = game / GAME_MARKER_NAME;
    _write_game_metadata(game, "4000", "Game", temp.path());
    const std::string first = read_file(marker);
    const auto old_time = fs::last_write_time(marker) - std::chrono::hours(1);
    fs::last_write_time(marker, old_time);

    _write_game_metadata(game, " 4000 ", "Game", temp.path());
    EXPECT_EQ(fs::last_write_time(marker), old_time);

    _write_game_metadata(game, "4000", "Game Renamed", temp.path());
    EXPECT_NE(read_file(marker), first);
    write_file(marker, "{broken");
    _write_game_metadata(game, "4000", "Game", temp.path());
    EXPECT_EQ(read_file(marker), first);
}

class ItemMarker : public ::testing::Test {
protected:
    TempDir temp;
    fs::path item = temp / "out" / "Game" / "111 - Title";
    fs::path marker = item / ITEM_MARKER_NAME;

    std::optional<Files> recorded() const
    {
        const std::optional<ItemFolderMetadata> metadata = _read_item_folder_metadata(item);
        return metadata ? metadata->files : std::nullopt;
    }
};

// The marker records each regular file below the folder with its size; a linked folder is not
// entered, and neither the marker nor a leftover of an interrupted write of it is recorded.
TEST_F(ItemMarker, RecordsTheFilesOfTheDeliveryAndReadsThemBack)
{
    write_file(item / "a.bin", "abc");
    write_file(item / "empty.txt", "");
    write_file(item / "sub" / "deep" / "b.txt", "hello");
    write_file(item / "..bkf-item.json.tmp-1f2e3d4c", "{\"app");
    write_file(temp / "elsewhere" / "outside.txt", "not the item's");
    // A link inside the item folder is not part of the item (Wine cannot make one: there the rest
    // is checked without it).
    const std::string link_not_made = make_folder_link(temp / "elsewhere", item / "linked");
#ifndef _WIN32
    ASSERT_EQ(link_not_made, "");
#endif

    _write_item_metadata(item, "4000", "Game", "111", "Title", 500);

    const Files expected{{"a.bin", 3}, {"empty.txt", 0}, {"sub/deep/b.txt", 5}};
    EXPECT_EQ(nlohmann::json::parse(read_file(marker))["files"],
              (nlohmann::json{{"a.bin", 3}, {"empty.txt", 0}, {"sub/deep/b.txt", 5}}));
    EXPECT_EQ(recorded(), expected);
    EXPECT_TRUE(_recorded_files_present(item, expected));
}

// A marker whose record is missing or malformed is still read; it only records no files.
TEST_F(ItemMarker, AMalformedRecordReadsAsNone)
{
    const struct {
        const char* files;  // the member's text; empty: no member
        std::optional<Files> expected;
    } cases[] = {
        {"", std::nullopt},
        {R"([{"path": "a.bin", "size": 3}])", std::nullopt},
        {R"("a.bin")", std::nullopt},
        {R"({"a.bin": "3"})", std::nullopt},
        {R"({"a.bin": -1})", std::nullopt},
        {R"({"a.bin": 2.5})", std::nullopt},
        {R"({"a.bin": null})", std::nullopt},
        {R"({"": 3})", std::nullopt},
        {R"({"a.bin": 3, "b.bin": {}})", std::nullopt},
        {R"({})", Files{}},
        {R"({"a.bin": 3, "sub/b.bin": 0})", Files{{"a.bin", 3}, {"sub/b.bin", 0}}},
    };
    for (const auto& c : cases) {
        const std::string files = *c.files ? std::string(", \"files\": ") + c.files : "";
        write_file(marker, R"({"fileId": "111", "timeUpdated": 500)" + files + "}");
        const std::optional<ItemFolderMetadata> metadata = _read_item_folder_metadata(item);
        ASSERT_TRUE(metadata) << c.files;
        EXPECT_EQ(metadata->time_updated, 500) << c.files;
        EXPECT_EQ(metadata->files, c.expected) << c.files;
    }
}

// The record a replacement left in the new copy (a marker that names no item) is the delivery's:
// the files carried over beside it are not recorded. The marker of an earlier delivery is not
// reused: the folder's files are recorded afresh.
TEST_F(ItemMarker, TakesTheRecordAReplacementLeft)
{
    write_file(item / "a.bin", "abc");
    _write_delivery_record(item, _list_item_files(item));
    write_file(item / "user.cfg", "mine");
    EXPECT_FALSE(_read_item_folder_metadata(item));

    _write_item_metadata(item, "4000", "Game", "111", "Title");
    EXPECT_EQ(recorded(), (Files{{"a.bin", 3}}));

    _write_item_metadata(item, "4000", "Game", "111", "Title");
    EXPECT_EQ(recorded(), (Files{{"a.bin", 3}, {"user.cfg", 4}}));
}

}  // namespace
}  // namespace bkf::test
