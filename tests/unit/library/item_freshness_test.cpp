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
         500, Freshness::not_in_library},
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
