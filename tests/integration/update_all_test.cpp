// The windowless update of the library runs what it queued and nothing else, and says which items
// of the library Steam no longer shows.
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "engine/update_all.h"
#include "i18n/builtin_texts.h"
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t FIRST_TIME = 1702345678;
constexpr std::int64_t LATER_TIME = 1712345678;

class UpdateAll : public PipelineTest {
protected:
    void SetUp() override
    {
        catalog = sandbox / "catalog.json";
        write_catalog({});
        PipelineTest::SetUp();
    }

    // The integration catalog with three small items of one game; `changes` are merged into the
    // items (by id), and the simulator reads the catalog again when it runs.
    void write_catalog(const json& changes)
    {
        std::ifstream in(BKF_INTEGRATION_CATALOG);
        json written = json::parse(in);
        for (const char* id : {"5811", "5812", "5813"}) {
            written["items"][id] = {{"app_id", 4000},
                                    {"title", std::string("Piece ") + id},
                                    {"size", 2000},
                                    {"time_updated", FIRST_TIME},
                                    {"steamcmd", {{"outcome", "success"}, {"files", 2}}}};
            if (changes.contains(id)) {
                written["items"][id].update(changes[id]);
            }
        }
        write_file(catalog, written.dump(2));
        if (sim) {
            httplib::Client client(sim->base_url());
            const auto res = client.Post("/_catalog");
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 204) << res->body;
        }
    }

    // The items the SteamCMD runs so far downloaded, in order.
    std::vector<std::string> downloaded() const
    {
        std::vector<std::string> items;
        for (const json& run : steamcmd_runs()) {
            for (const json& item : run.value("downloads", json::array())) {
                items.push_back(item.value("item", ""));
            }
        }
        return items;
    }
};

json summary_of(const std::string& out)
{
    const std::size_t at = out.rfind("\n{");
    return at == std::string::npos ? json() : json::parse(out.substr(at + 1))["summary"];
}

TEST_F(UpdateAll, RunsOnlyTheUpdatesItQueuedAndNamesTheItemsSteamNoLongerShows)
{
    for (const char* id : {"5811", "5812"}) {
        ASSERT_EQ(download(id)["state"], "completed") << id;
    }
    // The window left an item waiting in the queue; then one item changes on Steam and another is
    // no longer shown.
    manager.reset();
    write_file(
        data / "config" / "download_queue.json",
        json{{"version", 1},
             {"entries",
              {{{"id", "5813"}, {"address", item_url("5813")}, {"state", "waiting"}, {"appId", "4000"}}}}}
            .dump());
    write_catalog({{"5811", {{"time_updated", LATER_TIME}}}, {"5812", {{"details", "result_9"}}}});
    manager = make_manager();

    std::ostringstream out;
    EXPECT_EQ(update_all(*manager, out, std::chrono::milliseconds(50)), 0) << out.str();
    const json summary = summary_of(out.str());
    EXPECT_EQ(summary["completed"], json::array({"5811"})) << out.str();
    EXPECT_EQ(summary["failed"], json::array()) << out.str();
    EXPECT_EQ(summary["notOnSteam"], json::array({"5812"})) << out.str();
    EXPECT_NE(out.str().find(std::string("5812: ") + std::string(builtin_text_or_key("itemNoAvariable"))),
              std::string::npos)
        << out.str();
    // The removed item's files stay; the window's entry still waits, never run.
    EXPECT_TRUE(fs::exists(item_folder("5812", "Piece 5812")));
    EXPECT_EQ(downloaded(), (std::vector<std::string>{"5811", "5812", "5811"}));
    bool waits = false;
    for (const auto& entry : manager->queue_snapshot()) {
        waits = waits || (entry["id"] == "5813" && entry["state"] == "waiting");
    }
    EXPECT_TRUE(waits) << manager->queue_snapshot().dump();
}

}  // namespace
}  // namespace bkf::test
