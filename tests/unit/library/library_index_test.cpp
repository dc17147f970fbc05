/*
 * Checks how the library is remembered in two places: one index file of games and their items, and
 * a small JSON marker in each game or item folder. The index tests hold the index as a JSON value
 * in memory, change it through the remember and remove functions, and compare that value with the
 * file those calls write. Loading is the opposite path and turns whatever the file holds into
 * records of a known shape. The marker tests write markers, read them back and feed the readers
 * damaged content, which gives empty or absent data instead of an exception.
 */
#include "library/library_index.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/folder_markers.h"
#include "test_fixtures.h"
#include "text/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;

class LibraryIndexTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path writable = temp / "data";
    // The functions change this value in place and also save it under writable, so a test can
    // compare memory with disk.
    ordered_json index = empty_library_index();

    std::string index_file() const { return read_file(library_index_settings_path(writable)); }
};

TEST(LibraryGameKey, IsTheAppKeyOrTheNameKey)
{
    EXPECT_EQ(_library_game_key(" 4000 ", "Whatever"), "app:4000");
    // Without an app id the key comes from the name, lower-cased and without the colon; the hyphen
    // and the spaces stay.
    EXPECT_EQ(_library_game_key("", "Half-Life 2: Deathmatch"), "name:half-life 2 deathmatch");
    // An id of spaces counts as no id, and an empty name falls back to the word game, so the key
    // still has something after its prefix.
    EXPECT_EQ(_library_game_key("  ", ""), "name:game");
}

TEST_F(LibraryIndexTest, TwoItemsOfOneGameMakeOneRecordWithTheLatestFolders)
{
    _remember_library_item_locked(index, writable, "4000", " Garry's Mod ", "/r1", "/r1/Garry's Mod", "111",
                                  " First ", "/r1/Garry's Mod/111 - First");
    // The app id is the same, so this root and game folder overwrite the first ones while both
    // items stay. The item path ends in a slash, which must not make the folder name empty: 222 -
    // Second is still what gets stored.
    _remember_library_item_locked(index, writable, "4000", "Garry's Mod", "/r2", "/r2/Garry's Mod", "222",
                                  "Second", "/r2/Garry's Mod/222 - Second/");
    // The whole text is compared, so the order of the members and the space after each colon and
    // comma are checked too; a plain dump() has no such spaces.
    EXPECT_EQ(index_file(),
              R"({"games": {"app:4000": {"appId": "4000", "appName": "Garry's Mod", "rootPath": "/r2", )"
              R"("gameFolderPath": "/r2/Garry's Mod", "items": {"111": {"title": "First", "folderName": )"
              R"("111 - First"}, "222": {"title": "Second", "folderName": "222 - Second"}}}}})");
    EXPECT_EQ(load_library_index(writable), index);
}

TEST_F(LibraryIndexTest, DownloadingAnItemAgainReplacesOnlyItsEntry)
{
    _remember_library_item_locked(index, writable, "1", "G", "/r", "/r/G", "111", "Old", "/r/G/111 - Old");
    _remember_library_item_locked(index, writable, "1", "G", "/r", "/r/G", "222", "Other",
                                  "/r/G/222 - Other");
    _remember_library_item_locked(index, writable, "1", "G", "/r", "/r/G", "111", "New", "/r/G/111 - New");
    const ordered_json& items = index["games"]["app:1"]["items"];
    ASSERT_EQ(items.size(), 2u);
    // Giving an existing key of an ordered object a new value keeps its place, so 111 is still
    // first although it was saved last.
    EXPECT_EQ(items.begin().key(), "111");
    EXPECT_EQ(items["111"]["title"], "New");
    EXPECT_EQ(items["111"]["folderName"], "111 - New");
    EXPECT_EQ(items["222"]["title"], "Other");
}

TEST_F(LibraryIndexTest, LoadingCleansRecordsAndKeepsForeignKeys)
{
    // The games stand at the top level here, without the games member that saving writes; loading
    // accepts this form too.
    write_file(library_index_settings_path(writable),
               R"({"app:9": {"appId": " 1 ", "appName": null, "extra": 5, "items": [1, 2]},)"
               R"( "bad": 3,)"
               R"( "name:x": {"rootPath": " /r ", "gameFolderPath": "/r/X",)"
               R"( "items": {"5": "text", "6": {"title": " T ", "size": 9}}}})");
    const ordered_json loaded = load_library_index(writable);
    // The key app:9 stays although the cleaned appId is 1, so keys are not rebuilt on loading. The
    // number 3 is no record and goes, the array of items becomes an empty object, item 5 goes
    // because its value is text, and the unknown members extra and size are lost.
    EXPECT_EQ(loaded.dump(),
              R"({"games":{"app:9":{"appId":"1","appName":"","rootPath":"","gameFolderPath":"","items":{}},)"
              R"("name:x":{"appId":"","appName":"","rootPath":"/r","gameFolderPath":"/r/X",)"
              R"("items":{"6":{"title":"T","folderName":""}}}}})");
    save_library_index(writable, loaded);
    // rfind with position 0 can match only at the start of the text, so this is a starts-with
    // test: saving puts the records inside games.
    EXPECT_EQ(index_file().rfind("{\"games\": {\"app:9\": ", 0), 0u);
}

TEST_F(LibraryIndexTest, BrokenFilesGiveAnEmptyLibrary)
{
    for (const char* content : {"", "{", "[]", "{\"games\": 5}", "\xEF\xBB\xBF{\"games\": {}}"}) {
        SCOPED_TRACE(content);
        write_file(library_index_settings_path(writable), content);
        EXPECT_EQ(load_library_index(writable), empty_library_index());
    }
}

TEST_F(LibraryIndexTest, ForgettingAGameSavesOnlyWhenItWasKnown)
{
    EXPECT_FALSE(_remove_library_game_locked(index, writable, "1", "G"));
    // An unknown game causes no save, so the index file has still not been made.
    EXPECT_FALSE(fs::exists(library_index_settings_path(writable)));

    _remember_library_item_locked(index, writable, "", "Named Game", "/r", "/r/Named Game", "1", "T",
                                  "/r/Named Game/1 - T");
    // The lookup goes by key: id 55 makes app:55, which is not name:named game, even though the
    // name matches.
    EXPECT_FALSE(_remove_library_game_locked(index, writable, "55", "Named Game"));
    // Without an id the key is made from the name in lower case, so the capitals still find the
    // record.
    EXPECT_TRUE(_remove_library_game_locked(index, writable, "", "NAMED GAME"));
    EXPECT_EQ(index_file(), "{\"games\": {}}");
}

TEST(FolderMarkers, MarkersAreWrittenTrimmedInTheSettingsForm)
{
    TempDir temp;
    const fs::path game = temp / "out" / "Game";
    const fs::path item = game / "111 - Title";
    // A broken marker is simply replaced: kept aside, it would count as content of its folder.
    write_file(game / ".bkf-game.json", "{broken");
    _write_game_metadata(game, " 4000 ", " Straße ", temp / "out");
    EXPECT_FALSE(fs::exists(game / ".bkf-game.json.bad"));
    // The item folder does not exist yet, so writing the marker has to create it. No time is
    // passed, and the expected text below has no timeUpdated member.
    _write_item_metadata(item, "4000", "Straße", " 111 ", " Title ");
    EXPECT_EQ(read_file(game / ".bkf-game.json"),
              "{\"appId\": \"4000\", \"appName\": \"Straße\", \"rootPath\": " +
                  nlohmann::json(path_to_utf8(temp / "out")).dump() + "}");
    EXPECT_EQ(read_file(item / ".bkf-item.json"),
              "{\"appId\": \"4000\", \"appName\": \"Straße\", \"fileId\": \"111\", \"title\": \"Title\", "
              "\"files\": {}}");
    const GameFolderMetadata metadata = _read_game_folder_metadata(game);
    EXPECT_EQ(metadata.app_id, "4000");
    EXPECT_EQ(metadata.app_name, "Straße");
}

// The time of the item's last change on Steam goes into the marker and the index when known, comes
// back from both, and a value that is no positive whole number reads as unknown.
TEST(FolderMarkers, TheTimeOfTheLastChangeIsRecordedWhenKnown)
{
    TempDir temp;
    const fs::path item = temp / "out" / "Game" / "111 - Title";
    _write_item_metadata(item, "4000", "Game", "111", "Title", 1702345678);
    EXPECT_EQ(nlohmann::json::parse(read_file(item / ".bkf-item.json"))["timeUpdated"], 1702345678);
    const std::optional<ItemFolderMetadata> marker = _read_item_folder_metadata(item);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file_id, "111");
    EXPECT_EQ(marker->time_updated, 1702345678);

    nlohmann::ordered_json index = empty_library_index();
    _remember_library_item_locked(index, temp / "data", "4000", "Game", temp / "out", temp / "out" / "Game",
                                  "111", "Title", item, 1702345678);
    // Leaving out the time gives an entry with no timeUpdated member at all, not one holding zero
    // or null.
    _remember_library_item_locked(index, temp / "data", "4000", "Game", temp / "out", temp / "out" / "Game",
                                  "222", "Old", temp / "out" / "Game" / "222 - Old");
    const nlohmann::ordered_json loaded = load_library_index(temp / "data");
    EXPECT_EQ(loaded["games"]["app:4000"]["items"]["111"]["timeUpdated"], 1702345678);
    EXPECT_FALSE(loaded["games"]["app:4000"]["items"]["222"].contains("timeUpdated"));

    // Every marker here names an item, so only the time is judged: digits in a string, a negative
    // number and a fraction read as unknown, while 99 is taken as it stands. An unusable time does
    // not make the marker itself unreadable.
    const struct {
        const char* marker;
        std::optional<std::int64_t> time;
    } cases[] = {
        {R"({"fileId": "111"})", std::nullopt},
        {R"({"fileId": "111", "timeUpdated": "1702345678"})", std::nullopt},
        {R"({"fileId": "111", "timeUpdated": -5})", std::nullopt},
        {R"({"fileId": "111", "timeUpdated": 17.5})", std::nullopt},
        {R"({"fileId": "111", "timeUpdated": 99})", 99},
    };
    for (const auto& c : cases) {
        write_file(item / ".bkf-item.json", c.marker);
        ASSERT_TRUE(_read_item_folder_metadata(item)) << c.marker;
        EXPECT_EQ(_read_item_folder_metadata(item)->time_updated, c.time) << c.marker;
    }
    // Without a usable fileId there is no item to speak of, so the reader gives no value; the game
    // marker reader gives empty fields in the same situation.
    for (const char* broken : {"{", "[]", R"({"fileId": " "})"}) {
        write_file(item / ".bkf-item.json", broken);
        EXPECT_FALSE(_read_item_folder_metadata(item)) << broken;
    }
}

TEST(FolderMarkers, MissingOrBrokenGameMarkersReadAsEmpty)
{
    TempDir temp;
    EXPECT_EQ(_read_game_folder_metadata(temp / "none").app_id, "");
    // Text that does not parse, an array, and an object with null or blank members all end in the
    // same empty fields, so a caller cannot tell them from a folder without a marker.
    for (const char* content : {"nope", "[1]", "{\"appId\": null, \"appName\": \"  \"}"}) {
        write_file(temp / "g" / ".bkf-game.json", content);
        const GameFolderMetadata metadata = _read_game_folder_metadata(temp / "g");
        EXPECT_EQ(metadata.app_id, "");
        EXPECT_EQ(metadata.app_name, "");
    }
    EXPECT_TRUE(_read_json_file(temp / "none.json").empty());
}

}  // namespace
}  // namespace bkf
