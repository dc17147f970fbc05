// Whether a library item is as Steam has it now: the time its marker recorded at the delivery
// against the time in Steam's details.
#include "engine/item_freshness.h"

#include <chrono>

#include "library_fixture.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The details Steam gives for an item it shows, changed last at `time`.
json shown(const std::string& id, const json& time)
{
    return {{"publishedfileid", id}, {"result", 1}, {"time_updated", time}};
}

void set_written(const fs::path& file, std::int64_t seconds)
{
    fs::last_write_time(
        file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{seconds}}));
}

class ItemFreshnessTest : public LibraryTest {};

TEST_F(ItemFreshnessTest, EachItemIsComparedByTheTimeItsMarkerRecorded)
{
    const fs::path root = public_root;
    struct Case {
        const char* name;
        std::function<void(const std::string& id)> lay_out;  // the library's copy of the item
        json steam_time;                                     // null: Steam shows no such item
        Freshness expected;
    };
    const auto delivered_at = [&](std::int64_t time) {
        return [&, time](const std::string& id) { download(root, "4000", "Game", id, "Item", time); };
    };
    // Delivered before the program recorded times, at 1,000,000 seconds after 1970.
    const auto delivered_untimed = [&](const std::string& id) {
        const fs::path item = download(root, "4000", "Game", id);
        set_written(item / ITEM_MARKER_NAME, 1'000'000);
    };
    const Case cases[] = {
        {"same time", delivered_at(500), 500, Freshness::up_to_date},
        {"same time, sent as text", delivered_at(500), "500", Freshness::up_to_date},
        {"newer on Steam", delivered_at(500), 600, Freshness::changed},
        {"older on Steam (a change taken back)", delivered_at(500), 400, Freshness::changed},
        {"no recorded time, Steam changed it after the delivery", delivered_untimed, 2'000'000,
         Freshness::changed},
        {"no recorded time, Steam's time before the delivery", delivered_untimed, 900'000,
         Freshness::unknown},
        {"not in the library", [](const std::string&) {}, 500, Freshness::not_in_library},
        {"broken marker",
         [&](const std::string& id) {
             write_file(download(root, "4000", "Game", id, "Item", 500) / ITEM_MARKER_NAME, "{\"fileId\": ");
         },
         500, Freshness::not_in_library},
        {"marker of another item",
         [&](const std::string& id) {
             _write_item_metadata(download(root, "4000", "Game", id, "Item", 500), "4000", "Game", "999", "X",
                                  500);
         },
         500, Freshness::not_in_library},
        {"files gone, marker left",
         [&](const std::string& id) {
             fs::remove(download(root, "4000", "Game", id, "Item", 500) / "content.bin");
         },
         500, Freshness::damaged},
        {"folder gone",
         [&](const std::string& id) { fs::remove_all(download(root, "4000", "Game", id, "Item", 500)); }, 500,
         Freshness::not_in_library},
        {"Steam no longer shows it", delivered_at(500), nullptr, Freshness::not_on_steam},
    };
    std::vector<json> details;
    int next_id = 100;
    for (const Case& c : cases) {
        const std::string id = std::to_string(next_id++);
        c.lay_out(id);
        details.push_back(c.steam_time.is_null() ? json{{"publishedfileid", id}, {"result", 9}}
                                                 : shown(id, c.steam_time));
    }
    const std::vector<ItemFreshness> found = item_freshness(index, details);
    ASSERT_EQ(found.size(), std::size(cases));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].id, details[i]["publishedfileid"]) << cases[i].name;
        EXPECT_EQ(found[i].freshness, cases[i].expected) << cases[i].name;
        const bool in_library = cases[i].expected != Freshness::not_in_library;
        EXPECT_EQ(found[i].game_key, in_library ? "app:4000" : "") << cases[i].name;
    }
}

// An item is current only with every file its delivery recorded there at its size (else it is
// damaged, to be fetched again); whatever else the user put in the folder does not matter. A marker written
// before files were recorded asks only that something besides it is there.
TEST_F(ItemFreshnessTest, AnItemIsCurrentOnlyWithEveryDeliveredFileAtItsSize)
{
    const fs::path root = public_root;
    struct Case {
        const char* name;
        std::function<void(const fs::path& item, const std::string& id)> change;  // after the delivery
        Freshness expected;
    };
    // The marker an earlier version of the program wrote: no record of files.
    const auto unrecorded = [](const fs::path& item, const std::string& id) {
        write_file(item / ITEM_MARKER_NAME,
                   R"({"appId": "4000", "appName": "Game", "fileId": ")" + id + R"(", "timeUpdated": 500})");
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&, const std::string&) {}, Freshness::up_to_date},
        {"a file deleted", [](const fs::path& item, const std::string&) { fs::remove(item / "content.bin"); },
         Freshness::damaged},
        {"a file cut to one byte",
         [](const fs::path& item, const std::string&) { fs::resize_file(item / "content.bin", 1); },
         Freshness::damaged},
        {"a file in a sub-folder deleted",
         [](const fs::path& item, const std::string&) { fs::remove(item / "maps" / "level.bsp"); },
         Freshness::damaged},
        {"a file grown",
         [](const fs::path& item, const std::string&) {
             write_file(item / "maps" / "level.bsp", "level data+");
         },
         Freshness::damaged},
        {"a file replaced by a folder",
         [](const fs::path& item, const std::string&) {
             fs::remove(item / "content.bin");
             fs::create_directories(item / "content.bin");
         },
         Freshness::damaged},
        {"a file the user added",
         [](const fs::path& item, const std::string&) { write_file(item / "maps" / "my.cfg", "mine"); },
         Freshness::up_to_date},
        {"an unrecorded marker, a file gone",
         [&](const fs::path& item, const std::string& id) {
             unrecorded(item, id);
             fs::remove(item / "content.bin");
         },
         Freshness::up_to_date},
        {"an unrecorded marker, only the marker left",
         [&](const fs::path& item, const std::string& id) {
             unrecorded(item, id);
             fs::remove(item / "content.bin");
             fs::remove_all(item / "maps");
         },
         Freshness::damaged},
    };
    std::vector<json> details;
    int next_id = 100;
    for (const Case& c : cases) {
        const std::string id = std::to_string(next_id++);
        const fs::path item = download(root, "4000", "Game", id, "Item", 500);
        write_file(item / "maps" / "level.bsp", "level data");
        _write_item_metadata(item, "4000", "Game", id, "Item", 500);  // the delivery's record of both files
        c.change(item, id);
        details.push_back(shown(id, 500));
    }
    const std::vector<ItemFreshness> found = item_freshness(index, details);
    ASSERT_EQ(found.size(), std::size(cases));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].freshness, cases[i].expected) << cases[i].name;
    }
}

// The listing's reconciliation of the index with the disk keeps the recorded times, and each item
// is looked for in the game that holds it.
TEST_F(ItemFreshnessTest, TimesSurviveTheListingAndItemsAreFoundInTheirGames)
{
    download(public_root, "4000", "Alpha", "1", "One", 100);
    download(public_root, "5000", "Beta", "2", "Two", 200);
    list();
    EXPECT_EQ(index["games"]["app:5000"]["items"]["2"]["timeUpdated"], 200);
    const std::vector<ItemFreshness> found = item_freshness(index, {shown("2", 200), shown("1", 150)});
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].freshness, Freshness::up_to_date);
    EXPECT_EQ(found[0].game_key, "app:5000");
    EXPECT_EQ(found[0].recorded, 200);
    EXPECT_EQ(found[1].freshness, Freshness::changed);
    EXPECT_EQ(found[1].app_id, "4000");
    EXPECT_EQ(found[1].steam, 150);
    const std::vector<LibraryItem> items = library_items(index);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].folder, public_root / "Alpha" / "1 - One");
}

}  // namespace
}  // namespace bkf::test
