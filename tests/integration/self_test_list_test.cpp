// The windowless run of several items, stopped part-way: the item in progress ends as the stop
// left it, the rest is named as not run, and the run ends with the stop's status.
#include <set>
#include <sstream>

#include "engine/self_test_list.h"
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(PipelineTest, AStopDuringSeveralItemsLeavesTheRestNotRunAndEndsWithItsStatus)
{
    struct Case {
        const char* name;
        std::function<void(EngineHooks&, std::atomic<bool>&, std::atomic<bool>&)> hooks;
        const char* first;  // how the stopped first item ends in the summary
    };
    const Case cases[] = {
        // While SteamCMD runs: the first item is cancelled.
        {"cancelled", [](EngineHooks&, std::atomic<bool>& asked, std::atomic<bool>&) { asked = true; },
         "failed"},
        // While its files are filed: the cancel is refused and the first item completes. (The
        // items share a SteamCMD run: the second is filed during it, before the first's files are
        // in place.)
        {"filed",
         [this](EngineHooks& hooks, std::atomic<bool>& asked, std::atomic<bool>& seen) {
             hooks.before_record = [this, &asked, &seen](const std::string&) {
                 if (!fs::exists(item_folder("5102", "Told Otherwise"))) {
                     return;
                 }
                 asked = true;
                 wait_for([&seen] { return seen.load(); }, 10s);
             };
         },
         "completed"},
    };
    for (const Case& c : cases) {
        std::atomic<bool> stop_asked{false};
        std::atomic<bool> stop_seen{false};
        EngineHooks hooks;
        c.hooks(hooks, stop_asked, stop_seen);
        manager = make_manager(std::move(hooks));
        const StopWait stop = [&](std::chrono::milliseconds) -> std::optional<int> {
            if (!stop_asked) {
                return std::nullopt;
            }
            stop_seen = true;
            return 143;
        };
        AddressList list;
        list.items = {{"5015", item_url("5015")}, {"5001", item_url("5001")}};
        if (std::string(c.name) == "filed") {
            list.items[0] = {"5102", item_url("5102")};
        }
        std::ostringstream out;
        const int status = self_test_list(*manager, list, out, 50ms, stop);
        EXPECT_EQ(status, 143) << c.name << out.str();
        const std::string printed = out.str();
        const auto summary = nlohmann::json::parse(printed.substr(printed.rfind("\n{") + 1))["summary"];
        const std::string first = list.items[0].id;
        if (std::string(c.first) == "completed") {
            EXPECT_EQ(summary["completed"], nlohmann::json::array({first})) << c.name;
        } else {
            ASSERT_EQ(summary["failed"].size(), 1U) << c.name;
            EXPECT_EQ(summary["failed"][0]["id"], first) << c.name;
        }
        EXPECT_EQ(summary["notRun"], nlohmann::json::array({"5001"})) << c.name;
        manager.reset();
    }
}

// The run takes out of the queue only what it put there, and returns once the queue has finished
// its entries: a program that ends right after finds none of them, and none running, at its next
// start. Entries the window had queued before, also named by the run, run and stay; on a stop the
// running one is cancelled and the one that had not started waits on as it was.
TEST_F(PipelineTest, ARunLeavesTheQueueAsItFoundItAlsoWhenStopped)
{
    struct Case {
        const char* name;
        bool stop;
        std::vector<std::pair<std::string, std::string>> left;  // the queue afterwards: id, state
    };
    // (Stopped first: the run to its end makes the items current in the library.)
    const Case cases[] = {
        {"stopped", true, {{"5015", "cancelled"}, {"5001", "waiting"}, {"5002", "waiting"}}},
        {"to its end", false, {{"5015", "completed"}, {"5001", "completed"}, {"5002", "waiting"}}},
    };
    for (const Case& c : cases) {
        manager = make_manager();
        // The window's entries, waiting while nothing may start; the run names two of them.
        manager->set_queue_scope(std::set<std::string>{});
        manager->queue_downloads(
            {{"5015", item_url("5015")}, {"5001", item_url("5001")}, {"5002", item_url("5002")}});
        AddressList list;
        list.items = {{"5015", item_url("5015")}, {"5001", item_url("5001")}, {"5401", item_url("5401")}};
        const StopWait stop = [&](std::chrono::milliseconds) -> std::optional<int> {
            if (c.stop && manager->active_download_id()) {
                return 143;
            }
            return std::nullopt;
        };
        std::ostringstream out;
        const int status = self_test_list(*manager, list, out, 50ms, stop);
        EXPECT_EQ(status, c.stop ? 143 : 0) << c.name << out.str();
        const auto left = [this] {
            std::vector<std::pair<std::string, std::string>> entries;
            for (const auto& entry : manager->queue_snapshot()) {
                entries.emplace_back(entry["id"], entry["state"]);
            }
            return entries;
        };
        EXPECT_EQ(left(), c.left) << c.name;
        manager.reset();
        manager = make_manager();
        EXPECT_EQ(left(), c.left) << c.name << ": at the next start";
        manager.reset();
        fs::remove_all(data / "config" / "download_queue.json");
    }
}

}  // namespace
}  // namespace bkf::test
