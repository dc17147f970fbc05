// The details call and the store call answer in the real services' shapes, from the catalog, and
// count what was asked.
#include <httplib.h>

#include "catalog.h"
#include "sim_process.h"
#include "sim_test_support.h"

namespace bkf::sim::test {
namespace {

using nlohmann::json;

// Checks the simulator's web calls over HTTP: item details, store answers, community pages,
// request counters and the reloading of the catalog. The fixture writes one catalog whose items
// each stand for a different case, starts a simulator on it and keeps a client for it. Tests send
// requests, mostly through two small helpers, and compare the parsed JSON with what the catalog
// says or with the simulator's defaults. The process and its counters belong to one test, so
// counts start from nothing each time.
constexpr const char* DETAILS_PATH = "/ISteamRemoteStorage/GetPublishedFileDetails/v1/";

class WebApiTest : public ::testing::Test {
protected:
    WebApiTest()
        : sim(write_catalog(dir.path(), json::parse(R"({
            "apps": {"4000": {"name": "Garry's Mod"}, "4100": {"name": "Hidden", "store_success": false}},
            "items": {
              "1001": {"app_id": 4000, "title": "Arena", "description": "[b]Big[/b] map", "size": 1536,
                       "preview": "arena.png", "filename": "maps/arena.zip", "direct": {"text": "x"}},
              "1002": {"app_id": 4000, "details": "500"},
              "1003": {"app_id": 4000, "details": "not_json"},
              "1004": {"app_id": 4000, "details": "result_9"},
              "1005": {"consumer_app_id": 0, "creator_app_id": 4100, "visibility": 2, "banned": true},
              "1006": {"app_id": 4000, "description": "Other [i]shape[/i]", "description_member": "file_description"}
            }})"))),
          client(sim.base_url())
    {
    }

    // Sends the form for one item: itemcount 1 and the id at index 0. The bare result is returned,
    // so a caller has to check that an answer came before reading it.
    httplib::Result details(const std::string& id)
    {
        return client.Post(DETAILS_PATH, httplib::Params{{"itemcount", "1"}, {"publishedfileids[0]", id}});
    }

    // Gives null JSON when no answer came, so that a missing response is not dereferenced.
    json stats()
    {
        const auto res = client.Get("/_stats");
        return res ? json::parse(res->body) : json();
    }

    // The constructor's initializers depend on this order: the catalog goes into dir, sim starts
    // on that catalog, and client needs sim's base URL.
    bkf::test::TempDir dir;
    SimProcess sim;
    httplib::Client client;
};

TEST_F(WebApiTest, DetailsAnswerCarriesEveryFieldTheProgramReads)
{
    const auto res = details("1001");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const auto body = json::parse(res->body);
    EXPECT_EQ(body["response"]["result"], 1);
    EXPECT_EQ(body["response"]["resultcount"], 1);
    const auto& item = body["response"]["publishedfiledetails"].at(0);
    EXPECT_EQ(item["result"], 1);
    EXPECT_EQ(item["publishedfileid"], "1001");
    EXPECT_EQ(item["consumer_app_id"], 4000);
    // Item 1001 sets only app_id, which fills both the consumer and the creator id; item 1005 sets
    // the two apart.
    EXPECT_EQ(item["creator_app_id"], 4000);
    EXPECT_EQ(item["file_size"], "1536");  // decimal text, as Steam sends it
    EXPECT_EQ(item["visibility"], 0);
    // The catalog's true or false becomes a number here: 0 when banned is not set, 1 for item
    // 1005.
    EXPECT_EQ(item["banned"], 0);
    EXPECT_EQ(item["title"], "Arena");
    EXPECT_EQ(item["filename"], "maps/arena.zip");
    EXPECT_EQ(item["description"], "[b]Big[/b] map");  // the details call's own member
    EXPECT_FALSE(item.contains("file_description"));
    // Item 1001 sets neither a creation time nor tags, so this value and the tag below are ones
    // the simulator fills in.
    EXPECT_EQ(item["time_created"], 1651234567);
    EXPECT_EQ(item["tags"], json::parse(R"([{"tag": "Map"}])"));
    // Only the last part of "maps/arena.zip" goes into the address, since the direct file has no
    // name of its own.
    EXPECT_EQ(item["file_url"], sim.base_url() + "/files/arena.zip");
    EXPECT_EQ(item["preview_url"], sim.base_url() + "/previews/arena.png");
}

TEST_F(WebApiTest, DetailsCarryTheDescriptionInTheMemberTheCatalogChose)
{
    const auto res = details("1006");
    ASSERT_TRUE(res);
    const auto item = json::parse(res->body)["response"]["publishedfiledetails"].at(0);
    // The text moves to the chosen member and is not sent twice, so a reader that knows only
    // "description" finds nothing.
    EXPECT_EQ(item["file_description"], "Other [i]shape[/i]");
    EXPECT_FALSE(item.contains("description"));
}

TEST_F(WebApiTest, DetailsOfAnItemWithoutDirectFileOrPreviewHaveEmptyAddresses)
{
    const auto res = details("1005");
    ASSERT_TRUE(res);
    const auto item = json::parse(res->body)["response"]["publishedfiledetails"].at(0);
    EXPECT_EQ(item["file_url"], "");
    EXPECT_EQ(item["preview_url"], "");
    // The catalog sets 0 explicitly, and it has to come through as 0 rather than be replaced by
    // the creator's 4100.
    EXPECT_EQ(item["consumer_app_id"], 0);
    EXPECT_EQ(item["creator_app_id"], 4100);
    EXPECT_EQ(item["visibility"], 2);
    EXPECT_EQ(item["banned"], 1);
}

TEST_F(WebApiTest, DetailsFailuresTakeTheCatalogsForm)
{
    struct Case {
        const char* id;
        int status;
        bool json_body;
    };
    for (const Case& c : {Case{"1002", 500, false}, Case{"1003", 200, false}}) {
        SCOPED_TRACE(c.id);
        const auto res = details(c.id);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // accept only reports whether the text parses and does not throw. For item 1003 this is
        // the sole sign of failure, because its status is 200.
        EXPECT_FALSE(json::accept(res->body));
    }
}

TEST_F(WebApiTest, UnknownAndHiddenItemsAnswerResultNineLikeSteam)
{
    // 1004 is in the catalog with the outcome result_9, while 424242 is not there at all; a client
    // cannot tell them apart.
    for (const char* id : {"1004", "424242"}) {
        SCOPED_TRACE(id);
        const auto res = details(id);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        const auto body = json::parse(res->body);
        // The call as a whole succeeds with result 1; the 9 stands only in the item's own entry.
        EXPECT_EQ(body["response"]["result"], 1);
        // Comparing the whole object also proves that the entry has no members besides these two.
        EXPECT_EQ(body["response"]["publishedfiledetails"].at(0),
                  (json{{"publishedfileid", id}, {"result", 9}}));
    }
}

TEST_F(WebApiTest, DetailsCallWithoutItemCountIsABadRequest)
{
    // The id is one the catalog knows, so the missing itemcount alone causes the 400.
    const auto res = client.Post(DETAILS_PATH, httplib::Params{{"publishedfileids[0]", "1001"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
}

TEST_F(WebApiTest, StoreAnswersTheGameNameOrSuccessFalse)
{
    struct Case {
        const char* app;
        json expected;
    };
    // The cases are a known game, a game the catalog marks with store_success false, and an app id
    // the catalog lacks. The last two must give the same answer.
    const Case cases[] = {
        {"4000", {{"success", true}, {"name", "Garry's Mod"}}},
        {"4100", {{"success", false}}},
        {"999", {{"success", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        const auto res = client.Get(std::string("/api/appdetails?appids=") + c.app + "&filters=basic");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        // The answer is keyed by the app id as text; at() throws if that key is absent.
        const auto entry = json::parse(res->body).at(c.app);
        EXPECT_EQ(entry["success"], c.expected["success"]);
        if (c.expected["success"] == true) {
            EXPECT_EQ(entry["data"]["name"], c.expected["name"]);
        } else {
            // A refusal leaves "data" out entirely instead of sending it empty.
            EXPECT_FALSE(entry.contains("data"));
        }
    }
}

TEST_F(WebApiTest, StatsCountRequestsPerPathItemAndAppUntilReset)
{
    details("1001");
    details("1001");
    client.Get("/api/appdetails?appids=4000&filters=basic");
    // The fixture writes no such picture, so this shows that requests are counted and not files
    // delivered.
    client.Get("/previews/arena.png");
    auto counts = stats();
    EXPECT_EQ(counts["paths"][DETAILS_PATH], 2);
    // The key is the path without its query; the app id from the query is counted separately under
    // "apps".
    EXPECT_EQ(counts["paths"]["/api/appdetails"], 1);
    EXPECT_EQ(counts["paths"]["/previews/arena.png"], 1);
    EXPECT_EQ(counts["details"]["1001"], 2);
    EXPECT_EQ(counts["apps"]["4000"], 1);
    // Reading the counters is itself a request to this path, so counting it would change the
    // numbers by looking at them.
    EXPECT_FALSE(counts["paths"].contains("/_stats"));

    ASSERT_TRUE(client.Delete("/_stats"));
    counts = stats();
    EXPECT_TRUE(counts["paths"].empty());
    EXPECT_TRUE(counts["details"].empty());
}

TEST_F(WebApiTest, CommunityPagesShowTheItemAndTheWorkshopHome)
{
    auto res = client.Get("/sharedfiles/filedetails/?id=1001");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The heading comes from item 1001's title, and the game name below from the catalog entry of
    // its app 4000.
    EXPECT_NE(res->body.find("<h1>Arena</h1>"), std::string::npos);
    EXPECT_NE(res->body.find("Garry's Mod"), std::string::npos);

    res = client.Get("/sharedfiles/filedetails/?id=77");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);

    res = client.Get("/workshop");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("href=\"/sharedfiles/filedetails/?id=1001\""), std::string::npos);
}

// An item's time of its last change comes from the catalog; POST /_catalog reads the catalog file
// again, so a test can change an item between two loads, and a broken file leaves the catalog as it was.
TEST_F(WebApiTest, TheCatalogIsReadAgainOnRequest)
{
    // Asks the simulator afresh on each call, so the value shows the catalog in use at that
    // moment.
    const auto time_of = [this](const std::string& id) {
        const auto res = details(id);
        return res ? json::parse(res->body)["response"]["publishedfiledetails"].at(0)["time_updated"]
                   : json();
    };
    EXPECT_EQ(time_of("1001"), DEFAULT_TIME_UPDATED);
    // Overwrites the same catalog.json the simulator was started with. Item 1001 gains a time and
    // 1007 is new, so both a changed and an added item are checked after the reload.
    write_catalog(dir.path(), json::parse(R"({"items": {"1001": {"app_id": 4000, "time_updated": 1712345678},
                                                         "1007": {"app_id": 4000}}})"));
    const auto reloaded = client.Post("/_catalog");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->status, 204);
    EXPECT_EQ(time_of("1001"), 1712345678);
    EXPECT_EQ(time_of("1007"), DEFAULT_TIME_UPDATED);

    // The object is never closed, so reading it fails in the JSON parser.
    bkf::test::write_file(dir.path() / "catalog.json", "{\"items\": ");
    const auto refused = client.Post("/_catalog");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_NE(refused->body.find("not JSON"), std::string::npos) << refused->body;
    // Still the time from the last good load, not the default that 1001 had at the start.
    EXPECT_EQ(time_of("1001"), 1712345678);
}

}  // namespace
}  // namespace bkf::sim::test
