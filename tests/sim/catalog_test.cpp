// Reading the catalog: defaults, the two ways to give files, and readable errors.
#include "catalog.h"
#include "sim_test_support.h"

namespace bkf::sim::test {
namespace {

// Item 7 gives only an app id and a size, so every other value checked here comes from the parser.
// The app id is written as the string "4000" and must still be read as the number 4000.
TEST(CatalogTest, ItemDefaultsMakeAPublicItemThatDownloads)
{
    const auto catalog = parse_catalog(R"({"items": {"7": {"app_id": "4000", "size": 10}}})", "previews");
    const Item* item = catalog.find_item("7");
    // The lines below dereference the pointer, so a missing item has to end the test here.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->app_id(), 4000u);
    // With neither id given, both the consumer and the creator app take the item's app_id.
    EXPECT_EQ(item->consumer_app_id, 4000u);
    EXPECT_EQ(item->creator_app_id, 4000u);
    EXPECT_EQ(item->visibility, 0);
    EXPECT_FALSE(item->banned);
    EXPECT_EQ(item->details, DetailsBehaviour::ok);
    EXPECT_EQ(item->description_member, DescriptionMember::description);
    EXPECT_FALSE(item->direct);
    EXPECT_EQ(item->steamcmd.outcome, Outcome::success);
    // With no steamcmd block the outcome is success, and the item's whole size becomes one file of
    // 10 bytes.
    ASSERT_EQ(item->steamcmd.files.size(), 1u);
    EXPECT_EQ(item->steamcmd.files[0].size, 10u);
}

TEST(CatalogTest, FileCountSharesTheSizeAndTheFirstFileTakesTheRest)
{
    const auto catalog =
        parse_catalog(R"({"items": {"7": {"size": 10, "steamcmd": {"files": 3}}}})", "previews");
    const auto& files = catalog.find_item("7")->steamcmd.files;
    ASSERT_EQ(files.size(), 3u);
    // 10 bytes over 3 files is 3 each with 1 left over, and the first file takes it: 4 + 3 + 3 =
    // 10, so the total still matches the item's size.
    EXPECT_EQ(files[0].size, 4u);
    EXPECT_EQ(files[1].size, 3u);
    EXPECT_EQ(files[2].size, 3u);
    EXPECT_EQ(files[0].path, "data/part_000.bin");
}

TEST(CatalogTest, DirectFileIsNamedAfterTheItemsFileName)
{
    const auto catalog = parse_catalog(R"({"items": {
        "7": {"filename": "maps/arena.zip", "size": 5, "direct": {}},
        "8": {"direct": {"text": "abc"}}}})",
                                       "previews");
    // Only the last part of "maps/arena.zip" is kept. An empty direct block takes the item's size,
    // while item 8, having no filename, is named by its id plus ".bin" and sized by its 3
    // characters of text.
    EXPECT_EQ(catalog.find_item("7")->direct->name, "arena.zip");
    EXPECT_EQ(catalog.find_item("7")->direct->size, 5u);
    EXPECT_EQ(catalog.find_item("8")->direct->name, "8.bin");
    EXPECT_EQ(catalog.find_item("8")->direct->size, 3u);
    // Both lookups must give the same address, not merely equal items.
    EXPECT_EQ(catalog.find_direct_file("arena.zip"), catalog.find_item("7"));
}

TEST(CatalogTest, BadValuesAreRefusedWithTheirPlace)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[1]", "top level"},
        {"{", "not JSON"},
        {R"({"items": {"7": {"size": "big"}}})", "item 7: \"size\" has the wrong type"},
        {R"({"items": {"7": {"app_id": "12a"}}})", "item 7: \"app_id\" is not a whole number"},
        {R"({"items": {"7": {"details": "slow"}}})", "unknown details \"slow\""},
        {R"({"items": {"7": {"description_member": "summary"}}})", "unknown description_member \"summary\""},
        {R"({"accounts": {"ana": {"guard": "sms"}}})", "account ana: unknown guard \"sms\""},
        {R"({"items": {"7": {"steamcmd": {"files": [{"path": "../../evil", "size": 1}]}}}})",
         "inside the item"},
        {R"({"items": {"7": {"steamcmd": {"files": [{"path": "/etc/evil", "size": 1}]}}}})",
         "inside the item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_catalog(c.text, "previews");
            // This failure is not fatal, so the remaining cases still run after a text is wrongly
            // accepted.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(CatalogTest, DemoCatalogHasOneItemOfEachKindWithItsPreview)
{
    const auto catalog = load_catalog(BKF_SIM_DEMO_CATALOG);
    std::map<std::string, int> kinds;
    for (const auto& [id, item] : catalog.items) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(item.title.empty());
        EXPECT_NE(catalog.find_app(std::to_string(item.app_id())), nullptr);
        EXPECT_TRUE(fs::is_regular_file(catalog.previews_dir / item.preview));
        // One item may count under several kinds: a banned item of size 0 adds to both "banned"
        // and "zero". "plain" leaves out both of those but not private or direct items.
        kinds["banned"] += item.banned;
        kinds["private"] += item.visibility != 0;
        kinds["zero"] += item.size == 0;
        kinds["direct"] += item.direct.has_value();
        kinds["license"] += item.steamcmd.outcome == Outcome::needs_license;
        kinds["plain"] += item.steamcmd.outcome == Outcome::success && item.size > 0 && !item.banned;
    }
    for (const char* kind : {"banned", "private", "zero", "direct", "license", "plain"}) {
        // A kind that was never counted reads as 0 from the map and fails here; more than one item
        // of a kind is fine.
        EXPECT_GE(kinds[kind], 1) << kind;
    }
}

}  // namespace
}  // namespace bkf::sim::test
