// Reading a Workshop collection from the simulator: its items in order with nested collections in
// place, a loop that ends, an item's id that is no collection, and the details of many items from
// one request per hundred.
#include <httplib.h>

#include "engine/workshop_collection.h"

#include <functional>
#include <map>

#include "i18n/builtin_texts.h"
#include "sim_process.h"
#include "test_fixtures.h"

namespace bkf::test {
namespace {

class WorkshopCollection : public SandboxTest {
protected:
    // The integration catalog with these collections (and, when asked, `extra` items made from 5001),
    // then changed by `edit`.
    void start(const nlohmann::json& collections, int extra = 0,
               const std::function<void(nlohmann::json&)>& edit = {})
    {
        nlohmann::json catalog = nlohmann::json::parse(read_file(BKF_INTEGRATION_CATALOG));
        catalog["collections"] = collections;
        for (int i = 0; i < extra; ++i) {
            catalog["items"][std::to_string(900000 + i)] = catalog["items"]["5001"];
        }
        if (edit) {
            edit(catalog);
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
        {"an item: its details say so, and no collection call is made", "5001", false, {}, 0},
        {"an empty collection", "7010", true, {}, 1},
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
    // The collection's own details, then 1001 in hundreds.
    EXPECT_EQ(requests("/ISteamRemoteStorage/GetPublishedFileDetails/v1/"), 12);
}

// Steam gives an ordinary item's required items as its children, as it gives a collection's
// items: the details tell the two apart.
TEST_F(WorkshopCollection, AnItemWithRequiredItemsIsAnItem)
{
    start({{"7001", {"5004"}}}, 0, [](nlohmann::json& catalog) {
        catalog["items"]["5001"]["required"] = {"5002", "5003"};
    });
    const CollectionItems read = read_collection(http, "5001", t);
    EXPECT_FALSE(read.is_collection);
    EXPECT_TRUE(read.item_ids.empty());
    const AddressList named = read_items_named(http, "5001 7001", t, "https://community.invalid");
    std::vector<std::string> ids;
    for (const QueueEntry& item : named.items) {
        ids.push_back(item.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"5001", "5004"}));
    EXPECT_TRUE(named.unreadable.empty());
    // Both named ids' details came in one call.
    EXPECT_EQ(requests("/ISteamRemoteStorage/GetPublishedFileDetails/v1/"), 2);
}

// A nested collection that Steam does not answer for costs only its own items, and is named; the
// top collection failing is named too, and the other pieces are read.
// An item's required items, followed level by level: each once, a loop back to an item asked
// about or found ends, one collection call per level, and a call that fails costs only the
// required items of the items it asked about.
TEST_F(WorkshopCollection, RequiredItemsAreFollowedEachOnceAndALoopEnds)
{
    start(nlohmann::json::object(), 0,
          [](nlohmann::json& catalog) { catalog["failing_collections"] = {"5507"}; });
    struct Case {
        const char* name;
        std::vector<std::string> asked;
        std::vector<std::string> found;
        std::map<std::string, std::string> required_by;
        int calls;
        std::vector<std::string> unreadable = {};
    };
    const Case cases[] = {
        {"none", {"5001"}, {}, {}, 1},
        {"two", {"5501"}, {"5001", "5502"}, {{"5001", "5501"}, {"5502", "5501"}}, 2},
        {"nested, with a loop back", {"5503"}, {"5504", "5505"}, {{"5504", "5503"}, {"5505", "5504"}}, 3},
        {"one asked about is required by another", {"5501", "5502"}, {"5001"}, {{"5001", "5501"}}, 2},
        {"a private one", {"5506"}, {"5011"}, {{"5011", "5506"}}, 2},
        {"a call that fails", {"5507"}, {}, {}, 1, {"5507"}},
    };
    for (const Case& c : cases) {
        const int before = requests("/ISteamRemoteStorage/GetCollectionDetails/v1/");
        const RequiredItems required = read_required_items(http, c.asked, t);
        EXPECT_EQ(required.ids, c.found) << c.name;
        EXPECT_EQ(required.required_by, c.required_by) << c.name;
        EXPECT_EQ(required.unreadable, c.unreadable) << c.name;
        EXPECT_TRUE(required.left_out.empty()) << c.name;
        EXPECT_EQ(requests("/ISteamRemoteStorage/GetCollectionDetails/v1/") - before, c.calls) << c.name;
    }
}

TEST_F(WorkshopCollection, ACollectionThatCannotBeReadCostsOnlyItsOwnItems)
{
    start({{"7001", {"5001", "7002", "5003"}}, {"7002", {"5002"}}, {"7004", {"5004"}}}, 0,
          [](nlohmann::json& catalog) {
              catalog["failing_collections"] = {"7002", "7004"};
          });
    const CollectionItems read = read_collection(http, "7001", t);
    EXPECT_TRUE(read.is_collection);
    EXPECT_EQ(read.item_ids, (std::vector<std::string>{"5001", "5003"}));
    EXPECT_EQ(read.unreadable, (std::vector<std::string>{"7002"}));

    const AddressList named = read_items_named(http, "7004 7001 5005", t, "https://community.invalid");
    std::vector<std::string> ids;
    for (const QueueEntry& item : named.items) {
        ids.push_back(item.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"5001", "5003", "5005"}));
    EXPECT_EQ(named.unreadable, (std::vector<std::string>{"7004", "7002"}));
}

// Past the limit of collections one address may lead to, the rest is not read, and named.
TEST_F(WorkshopCollection, CollectionsPastTheLimitAreNamedAsLeftOut)
{
    nlohmann::json collections = nlohmann::json::object();
    nlohmann::json top = nlohmann::json::array();
    for (int i = 1; i <= 250; ++i) {
        const std::string id = std::to_string(70000 + i);
        top.push_back(id);
        collections[id] = {i % 2 == 0 ? "5001" : "5002"};
    }
    collections["70000"] = top;
    start(collections);
    const CollectionItems read = read_collection(http, "70000", t);
    EXPECT_EQ(read.collections_read, COLLECTIONS_LIMIT);
    ASSERT_EQ(read.left_out.size(), 251 - COLLECTIONS_LIMIT);
    EXPECT_EQ(read.left_out.front(), std::to_string(70000 + COLLECTIONS_LIMIT));
    EXPECT_EQ(read.left_out.back(), "70250");
    EXPECT_EQ(read.item_ids, (std::vector<std::string>{"5002", "5001"}));
    const AddressList named = read_items_named(http, "70000", t, "https://community.invalid");
    EXPECT_EQ(named.left_out, read.left_out);
}

// Only Steam ids come out of a collection: a child whose id is anything else is left out.
TEST_F(WorkshopCollection, ChildrenThatAreNoSteamIdsAreLeftOut)
{
    start({{"7001", {"5001", "1 +quit +login someone", "-3", "123456789012345678901", "5002"}}});
    EXPECT_EQ(read_collection(http, "7001", t).item_ids, (std::vector<std::string>{"5001", "5002"}));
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
