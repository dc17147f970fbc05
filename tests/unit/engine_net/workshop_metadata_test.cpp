/*
 * Checks how an item's details are fetched, read into a session and judged, with FakeSteam
 * answering in place of Steam. The fixture points both base addresses at the fake through
 * environment variables, and a test puts an item's details in its table, calls populate_metadata
 * and reads the session's snapshot. Items that cannot be downloaded end as a failed session,
 * whereas failed requests and malformed values are thrown. Game names go through a cache whose map
 * the fixture owns, so tests can look into it. The last two tests need no server: they cover
 * reading whole numbers and choosing the base addresses.
 */
#include "engine/workshop_metadata.h"

#include <gtest/gtest.h>

#include "fake_steam.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

// Details of an item that passes every check, with the given keys replaced. An override of null
// stays in the object as a null value; to test a missing key, erase it afterwards.
nlohmann::json item_details(const std::string& id, nlohmann::json overrides = nlohmann::json::object())
{
    nlohmann::json details = {{"publishedfileid", id},
                              {"result", 1},
                              {"consumer_app_id", 440},
                              {"creator_app_id", 440},
                              {"file_size", "1536"},
                              {"visibility", 0},
                              {"banned", 0},
                              {"title", "Arena"},
                              {"filename", "maps/a.zip"},
                              {"file_url", "http://127.0.0.1/f/a.zip"},
                              {"preview_url", "http://127.0.0.1/p.png"},
                              {"file_description", "A map"}};
    details.update(overrides);
    return details;
}

// Member order matters: the fake must be running before its address goes into the environment, and
// the old values return before it is destroyed.
class WorkshopMetadataTest : public ::testing::Test {
protected:
    WorkshopMetadataTest() { steam.app_names["440"] = "Team Fortress 2"; }

    // Each call wraps the same map and lock, so names found for one session are there for the
    // next.
    AppNameCache cache() { return AppNameCache{names, cache_lock}; }

    test::FakeSteam steam;
    test::ScopedEnv api{"BKF_STEAM_API_URL", steam.base()};
    // The extra slash has to be dropped when the request address is built, or the path would start
    // with two and miss the fake's route.
    test::ScopedEnv store{"BKF_STORE_API_URL", steam.base() + "/"};
    HttpClient http;
    std::map<std::string, std::string> names;
    std::recursive_mutex cache_lock;
    TextLookup t = [](std::string_view key) { return "<" + std::string(key) + ">"; };
};

// An item that passes is left running in the access check, not completed: the download itself
// comes later. The size arrives as the text "1536" and is shown as 1536 / 1024 = 1.50 KB. The file
// name keeps its folder part here.
TEST_F(WorkshopMetadataTest, DownloadableItemFillsTheRecordAndStartsRunning)
{
    steam.details["42"] = item_details("42");
    DownloadSession session("job", "?id=42", "42");
    populate_metadata(session, http, cache(), t);

    const auto snap = session.snapshot();
    EXPECT_EQ(snap["state"], "running");
    EXPECT_EQ(snap["phase"], "checking_access");
    EXPECT_EQ(snap["phaseMessage"], "<checkingAccess>");
    EXPECT_EQ(snap["access"]["status"], "checking");
    EXPECT_EQ(snap["access"]["message"], "<checkingAccess>");
    EXPECT_EQ(snap["item"]["appId"], "440");
    EXPECT_EQ(snap["item"]["appName"], "Team Fortress 2");
    EXPECT_EQ(snap["item"]["title"], "Arena");
    EXPECT_EQ(snap["item"]["fileName"], "maps/a.zip");
    EXPECT_EQ(snap["item"]["fileSizeBytes"], 1536);
    EXPECT_EQ(snap["item"]["fileSizeText"], "1.50 KB");
    EXPECT_EQ(snap["item"]["fileUrl"], "http://127.0.0.1/f/a.zip");
    EXPECT_EQ(snap["item"]["previewUrl"], "http://127.0.0.1/p.png");
    EXPECT_EQ(snap["item"]["description"], "A map");
    EXPECT_EQ(session.expected_bytes, 1536);
}

// A file_description with text wins; when it is missing, null or empty, description is used.
// Markup tags such as [b] are removed.
TEST_F(WorkshopMetadataTest, DescriptionComesFromEitherShapeOfTheDetails)
{
    struct Case {
        const char* name;
        nlohmann::json overrides;
        const char* expected;
    };
    const Case cases[] = {
        // The details call answers with `description`; `file_description` belongs to other answers.
        {"description only", {{"description", "[b]Real[/b] text"}}, "Real text"},
        {"file_description only", {{"file_description", "Other text"}}, "Other text"},
        {"both", {{"file_description", "Other text"}, {"description", "Real text"}}, "Other text"},
        {"empty file_description", {{"file_description", ""}, {"description", "Real text"}}, "Real text"},
        {"null file_description", {{"file_description", nullptr}, {"description", "Real text"}}, "Real text"},
        {"neither", nlohmann::json::object(), ""},
    };
    for (const Case& c : cases) {
        nlohmann::json details = item_details("43");
        // The default details contain a file_description, which would win over description in the
        // first case.
        details.erase("file_description");
        details.update(c.overrides);
        steam.details["43"] = details;
        DownloadSession session("job", "?id=43", "43");
        populate_metadata(session, http, cache(), t);
        EXPECT_EQ(session.snapshot()["item"]["description"], c.expected) << c.name;
    }
}

// The first rule that applies decides: banned, then private, then no size. A banned and private
// item is reported as banned, and a private one of size 0 as private. A null or empty size counts
// as 0. These outcomes are recorded in the session and not thrown.
TEST_F(WorkshopMetadataTest, UndownloadableItemsFailAtOnceInRuleOrder)
{
    struct Case {
        const char* name;
        nlohmann::json overrides;
        const char* status;
    };
    const Case cases[] = {
        {"banned and private", {{"banned", 1}, {"visibility", 2}}, "banned"},
        {"private and empty", {{"visibility", "1"}, {"file_size", "0"}}, "private"},
        {"empty", {{"file_size", "0"}}, "restricted"},
        {"size missing", {{"file_size", nullptr}}, "restricted"},
        {"size empty text", {{"file_size", ""}}, "restricted"},
    };
    // The same text must appear as the access message and as the phase message.
    const std::map<std::string, std::string> keys = {
        {"banned", "<bannedItem>"}, {"private", "<privateItem>"}, {"restricted", "<zeroKbRestricted>"}};
    for (const auto& c : cases) {
        steam.details["7"] = item_details("7", c.overrides);
        DownloadSession session("job", "?id=7", "7");
        populate_metadata(session, http, cache(), t);
        const auto snap = session.snapshot();
        EXPECT_EQ(snap["state"], "failed") << c.name;
        EXPECT_EQ(snap["phase"], "failed") << c.name;
        EXPECT_EQ(snap["progressMode"], "determinate") << c.name;
        EXPECT_EQ(snap["access"]["status"], c.status) << c.name;
        EXPECT_EQ(snap["access"]["message"], keys.at(c.status)) << c.name;
        EXPECT_EQ(snap["phaseMessage"], keys.at(c.status)) << c.name;
        // The record is filled even for an item that cannot be downloaded.
        EXPECT_EQ(snap["item"]["title"], "Arena") << c.name;
        EXPECT_EQ(snap["item"]["appName"], "Team Fortress 2") << c.name;
        EXPECT_EQ(snap["item"]["previewUrl"], "http://127.0.0.1/p.png") << c.name;
    }
}

// The smallest size that passes, next to the size of 0 refused above.
TEST_F(WorkshopMetadataTest, OneByteItemPasses)
{
    steam.details["8"] = item_details("8", {{"file_size", "1"}});
    DownloadSession session("job", "?id=8", "8");
    populate_metadata(session, http, cache(), t);
    EXPECT_EQ(session.snapshot()["state"], "running");
}

// An id counts only when it is above zero, whether it comes as a number or as text. Consumer "0"
// with creator "551" gives "551"; when neither is usable the id stays empty and nothing is thrown.
TEST_F(WorkshopMetadataTest, AppIdComesFromTheConsumerThenTheCreator)
{
    struct Case {
        nlohmann::json overrides;
        const char* app_id;
    };
    const Case cases[] = {
        {{{"consumer_app_id", nullptr}, {"creator_app_id", 550}}, "550"},
        {{{"consumer_app_id", "0"}, {"creator_app_id", "551"}}, "551"},
        {{{"consumer_app_id", ""}, {"creator_app_id", 552}}, "552"},
        {{{"consumer_app_id", 0}, {"creator_app_id", 0}}, ""},
        {{{"consumer_app_id", "730"}, {"creator_app_id", 1}}, "730"},
        // A negative number names no app: it never reaches SteamCMD's command line.
        {{{"consumer_app_id", -5}, {"creator_app_id", 553}}, "553"},
        {{{"consumer_app_id", "-5"}, {"creator_app_id", "-6"}}, ""},
    };
    for (const auto& c : cases) {
        steam.details["9"] = item_details("9", c.overrides);
        DownloadSession session("job", "?id=9", "9");
        populate_metadata(session, http, cache(), t);
        EXPECT_EQ(session.snapshot()["item"]["appId"], c.app_id) << c.overrides.dump();
    }
}

// Items 1 and 2 share app 440, items 3 and 4 share app 999, which the fake does not know. The
// failed lookup is stored as an empty name, so item 4 finds an entry and does not ask again.
TEST_F(WorkshopMetadataTest, ItemsOfOneGameAskTheStoreOnceAndRememberAFailedName)
{
    steam.details["1"] = item_details("1");
    steam.details["2"] = item_details("2");
    steam.details["3"] = item_details("3", {{"consumer_app_id", 999}});
    steam.details["4"] = item_details("4", {{"consumer_app_id", 999}});
    for (const char* id : {"1", "2", "3", "4"}) {
        DownloadSession session("job", std::string("?id=") + id, id);
        populate_metadata(session, http, cache(), t);
    }
    EXPECT_EQ(steam.store_requests["440"], 1);
    EXPECT_EQ(steam.store_requests["999"], 1);
    EXPECT_EQ(names.at("999"), "");
    // Without an app id there is no name to find, and the result is empty.
    EXPECT_EQ(fetch_app_name(http, "", cache()), "");
}

// The steps build on each other through the fake's switches: no such item, an item whose result is
// not 1, a server error, a body that is not JSON, and JSON without the list of details.
TEST_F(WorkshopMetadataTest, RequestFailuresAreThrownWithTheirText)
{
    DownloadSession session("job", "?id=5", "5");
    try {
        populate_metadata(session, http, cache(), t);  // no such item
        ADD_FAILURE() << "missing item passed";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "<itemNoAvariable>");
    }

    steam.details["5"] = item_details("5", {{"result", 9}});
    EXPECT_THROW(populate_metadata(session, http, cache(), t), std::runtime_error);

    // The status wins over the item still in the table, so this request fails whatever the details
    // say.
    steam.details_status = 500;
    try {
        fetch_workshop_details(http, "5", t);
        ADD_FAILURE() << "500 passed";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "500 Server Error: Internal Server Error for url: " + steam.base() +
                      "/ISteamRemoteStorage/GetPublishedFileDetails/v1/");
    }

    // Has to go back to 200, or the fake would never get as far as the raw body.
    steam.details_status = 200;
    steam.raw_details_body = "<html>not json</html>";
    EXPECT_THROW(fetch_workshop_details(http, "5", t), std::runtime_error);
    steam.raw_details_body = R"({"response": {}})";
    EXPECT_THROW(fetch_workshop_details(http, "5", t), std::runtime_error);
}

TEST_F(WorkshopMetadataTest, AnUnreachableSteamIsSaidInOneSentenceBeforeTheTransferText)
{
    // Starting and then destroying a server yields an address on this machine where a connection
    // is refused.
    std::string dead_base;
    {
        test::LoopbackServer closed;
        closed.start();
        dead_base = closed.url("");
    }  // nothing listens on that port any more
    // Covers the fixture's setting until the test ends, then puts it back.
    test::ScopedEnv dead_api{"BKF_STEAM_API_URL", dead_base};
    DownloadSession session("job", "?id=42", "42");
    try {
        populate_metadata(session, http, cache(), t);
        ADD_FAILURE() << "an unreachable Steam passed";
    } catch (const HttpStatusError& error) {
        ADD_FAILURE() << "a transfer failure came as a status: " << error.what();
    } catch (const HttpError& error) {
        const std::string text = error.what();
        // The translated sentence must come first, with the transfer's own text in brackets after
        // it.
        EXPECT_EQ(text.rfind("<steamUnreachable> (", 0), 0u) << text;
        EXPECT_NE(text.find(dead_base), std::string::npos) << text;  // curl's own text stays
        EXPECT_EQ(text.back(), ')') << text;
    }
    // The failed request left the record empty.
    EXPECT_EQ(session.snapshot()["item"]["title"], "");
}

// Text or numbers that are not whole are errors in any of these fields, unlike null or empty text,
// which count as absent.
TEST_F(WorkshopMetadataTest, ValuesThatAreNotWholeNumbersAreErrors)
{
    const nlohmann::json bad[] = {
        {{"file_size", "12.5"}}, {{"visibility", "public"}}, {{"consumer_app_id", "44x"}}, {{"banned", 0.5}}};
    for (const auto& overrides : bad) {
        steam.details["6"] = item_details("6", overrides);
        DownloadSession session("job", "?id=6", "6");
        EXPECT_THROW(populate_metadata(session, http, cache(), t), std::runtime_error) << overrides.dump();
    }
}

TEST_F(WorkshopMetadataTest, CancellationDuringTheRequestKeepsTheCancelledTexts)
{
    steam.details["42"] = item_details("42");
    DownloadSession session("job", "?id=42", "42");
    // Set before the call, this stands in for a cancel that arrives while the request is under
    // way. The item's record is still filled, but the phase and its message stay as the cancel
    // left them.
    session.cancel_requested = true;
    session.phase = PHASE_FAILED;
    session.phase_message = "cancelled";
    populate_metadata(session, http, cache(), t);
    const auto snap = session.snapshot();
    EXPECT_EQ(snap["phase"], "failed");
    EXPECT_EQ(snap["phaseMessage"], "cancelled");
    EXPECT_EQ(snap["item"]["title"], "Arena");
}

// Surrounding spaces and one leading sign are accepted in text, 4.0 reads as 4 and true as 1.
// Null, blank text and a missing key give no value. A fraction, a second sign, other text or an
// array throws.
TEST(DetailsInteger, ReadsWholeNumbersInEitherForm)
{
    struct Case {
        nlohmann::json value;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"42", 42}, {" 42 ", 42}, {"", std::nullopt}, {"  ", std::nullopt}, {nullptr, std::nullopt}, {42, 42},
        {4.0, 4},   {true, 1},    {"+5", 5},          {"-3", -3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(details_integer(nlohmann::json{{"k", c.value}}, "k"), c.expected) << c.value.dump();
    }
    EXPECT_EQ(details_integer(nlohmann::json::object(), "k"), std::nullopt);
    for (const nlohmann::json& bad : {nlohmann::json("4.5"), nlohmann::json("abc"), nlohmann::json("--3"),
                                      nlohmann::json("+-3"), nlohmann::json(4.5), nlohmann::json::array()}) {
        EXPECT_THROW(details_integer(nlohmann::json{{"k", bad}}, "k"), std::runtime_error) << bad.dump();
    }
}

// A variable that is unset and one that is set but empty both give the default address.
TEST(ApiBaseUrls, DefaultToSteamAndFollowTheSettings)
{
    {
        test::ScopedEnv api("BKF_STEAM_API_URL", std::nullopt);
        test::ScopedEnv store("BKF_STORE_API_URL", "");
        EXPECT_EQ(steam_api_base_url(), "https://api.steampowered.com");
        EXPECT_EQ(store_api_base_url(), "https://store.steampowered.com");
    }
    // The inner scope has put the old values back by now. One trailing slash is dropped, so a path
    // beginning with a slash can be appended.
    test::ScopedEnv api("BKF_STEAM_API_URL", "http://127.0.0.1:9/");
    EXPECT_EQ(steam_api_base_url(), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace bkf
