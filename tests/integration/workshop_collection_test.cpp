// Reading a Workshop collection from the simulator: its items in order with nested collections in
// place, a loop that ends, an item's id that is no collection, and the details of many items from
// one request per hundred.
#include <httplib.h>

#include "engine/workshop_collection.h"
#include "i18n/builtin_texts.h"
#include "sim_process.h"
#include "test_fixtures.h"

namespace bkf::test {
namespace {

class WorkshopCollection : public SandboxTest {
protected:
    // The integration catalog with these collections (and, when asked, `extra` items made from 5001).
    void start(const nlohmann::json& collections, int extra = 0)
    {
        nlohmann::json catalog = nlohmann::json::parse(read_file(BKF_INTEGRATION_CATALOG));
        catalog["collections"] = collections;
        for (int i = 0; i < extra; ++i) {
            catalog["items"][std::to_string(900000 + i)] = catalog["items"]["5001"];
        }
        write_file(catalog_file, catalog.dump());
        sim = std::make_unique<sim::SimProcess>(catalog_file);
        api = std::make_unique<ScopedEnv>("BKF_STEAM_API_URL", sim->base_url());
    }

    // How often the simulator was asked at this path.
    int requests(const std::string& path) const
    {
        httplib::Client client(sim->base_url());
        const auto answer = client.Get("/_stats");
        const auto stats = nlohmann::json::parse(answer ? answer->body : "{}");
        return stats.value("paths", nlohmann::json::object()).value(path, 0);
    }

    const TextLookup t = [](std::string_view key) { return std::string(builtin_text_or_key(key)); };
    HttpClient http;
    fs::path catalog_file = sandbox.path() / "catalog.json";
    std::unique_ptr<sim::SimProcess> sim;
    std::unique_ptr<ScopedEnv> api;
};

TEST_F(WorkshopCollection, GivesItsItemsInOrderWithNestedCollectionsInPlaceAndEachOnce)
{
    struct Case {
        const char* name;
        const char* id;
        bool is_collection;
        std::vector<std::string> items;
        std::size_t calls;
    };
    start({{"7001", {"5003", "7002", "5001", "5003"}},  // an item twice: once in the list
           {"7002", {"5002", "7003", "5004"}},
           {"7003", {"5005", "7001"}},  // back to the first: the loop ends
           {"7010", nlohmann::json::array()}});
    const Case cases[] = {
        {"nested, with a loop", "7001", true, {"5003", "5002", "5005", "5004", "5001"}, 3},
        {"a nested one on its own", "7003", true, {"5005", "5003", "5002", "5004", "5001"}, 3},
        {"an item", "5001", false, {}, 1},
        {"an empty collection reads as no collection", "7010", false, {}, 1},
    };
    for (const Case& c : cases) {
        const CollectionItems read = read_collection(http, c.id, t);
        EXPECT_EQ(read.is_collection, c.is_collection) << c.name;
        EXPECT_EQ(read.item_ids, c.items) << c.name;
        EXPECT_EQ(read.collections_read, c.calls) << c.name;
    }
}

TEST_F(WorkshopCollection, ReadsAThousandItemsWithOneCollectionCallAndTenDetailsCalls)
{
    nlohmann::json children = nlohmann::json::array();
    for (int i = 0; i < 1000; ++i) {
        children.push_back(std::to_string(900000 + i));
    }
    children.push_back("5499");  // an id Steam does not show, last
    start({{"7100", children}}, 1000);

    const CollectionItems read = read_collection(http, "7100", t);
    ASSERT_EQ(read.item_ids.size(), 1001u);
    const std::vector<nlohmann::json> details = fetch_details_batched(http, read.item_ids, t);
    ASSERT_EQ(details.size(), 1001u);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(details[i].value("publishedfileid", ""), read.item_ids[i]);
        ASSERT_EQ(details[i].value("result", 0), 1) << read.item_ids[i];
    }
    EXPECT_EQ(details.back().value("publishedfileid", ""), "5499");
    EXPECT_NE(details.back().value("result", 0), 1);
    EXPECT_EQ(requests("/ISteamRemoteStorage/GetCollectionDetails/v1/"), 1);
    EXPECT_EQ(requests("/ISteamRemoteStorage/GetPublishedFileDetails/v1/"), 11);  // 1001 in hundreds
}

TEST_F(WorkshopCollection, ASteamThatDoesNotAnswerEndsInTheUnreachableSentence)
{
    start(nlohmann::json::object());
    ScopedEnv closed{"BKF_STEAM_API_URL", "http://127.0.0.1:9"};
    try {
        read_collection(http, "7001", t);
        FAIL() << "no error";
    } catch (const HttpError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(builtin_text_or_key("steamUnreachable")))
            << error.what();
    }
}

}  // namespace
}  // namespace bkf::test
