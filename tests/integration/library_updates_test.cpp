// Bringing the library up to date: an item delivered at the time Steam still gives is not
// downloaded again, and the items Steam changed since their delivery (the simulator's catalog read
// again with later times) are found with one batched details call and downloaded again, no others.
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/self_test_list.h"
#include "engine/update_all.h"
#include "library/folder_markers.h"
#include "self_test_program.h"
#include "text/path_text.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* DETAILS_PATH = "/ISteamRemoteStorage/GetPublishedFileDetails/v1/";
const std::vector<std::string> MEMBERS = {"5801", "5802", "5803", "5804"};
constexpr std::int64_t FIRST_TIME = 1702345678;
constexpr std::int64_t LATER_TIME = 1712345678;

// The integration catalog with a collection of four small items, their times of last change
// given, written where the simulator reads it (again on POST /_catalog).
void write_update_catalog(const fs::path& file, const std::map<std::string, std::int64_t>& times = {})
{
    std::ifstream in(BKF_INTEGRATION_CATALOG);
    json catalog = json::parse(in);
    for (const std::string& id : MEMBERS) {
        const auto time = times.find(id);
        catalog["items"][id] = {{"app_id", 4000},
                                {"title", "Part " + id},
                                {"size", 2000},
                                {"time_updated", time != times.end() ? time->second : FIRST_TIME},
                                {"steamcmd", {{"outcome", "success"}, {"files", 2}}}};
    }
    catalog["collections"]["7801"] = MEMBERS;
    write_file(file, catalog.dump(2));
}

json sorted(json list)
{
    std::sort(list.begin(), list.end());
    return list;
}

template <typename Base>
class UpdatesFixture : public Base {
protected:
    void SetUp() override
    {
        this->catalog = this->sandbox / "catalog.json";
        write_update_catalog(this->catalog);
        Base::SetUp();
    }

    // Steam's authors change two of the items: the simulator reads its catalog again.
    void change_two_items()
    {
        write_update_catalog(this->catalog, {{"5802", LATER_TIME}, {"5804", LATER_TIME}});
        const auto res = client().Post("/_catalog");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 204) << res->body;
    }

    // The items the SteamCMD runs so far downloaded, in order.
    std::vector<std::string> downloaded() const
    {
        std::vector<std::string> items;
        for (const json& run : this->steamcmd_runs()) {
            for (const json& download : run.value("downloads", json::array())) {
                items.push_back(download.value("item", ""));
            }
        }
        return items;
    }

    int details_calls()
    {
        const auto res = client().Get("/_stats");
        return res ? json::parse(res->body)["paths"].value(DETAILS_PATH, 0) : -1;
    }
    void reset_stats() { client().Delete("/_stats"); }

    httplib::Client client() { return httplib::Client(this->sim->base_url()); }
};

json summary_of(const std::string& out)
{
    const std::size_t at = out.rfind("\n{");
    return at == std::string::npos ? json() : json::parse(out.substr(at + 1))["summary"];
}

using ProgramUpdates = UpdatesFixture<SelfTestProgram>;

TEST_F(ProgramUpdates, ASecondRunSaysUpToDateAndUpdateAllDownloadsOnlyWhatChanged)
{
    const std::string collection = item_url("7801");
    const ProgramResult first = run_program({"--self-test", collection});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(summary_of(first.out)["completed"], json(MEMBERS));
    EXPECT_EQ(downloaded(), MEMBERS);
    // The delivery recorded the time of the details it used.
    const json marker = json::parse(read_file(item_folder("5801", "Part 5801") / ITEM_MARKER_NAME));
    EXPECT_EQ(marker["timeUpdated"], FIRST_TIME);
    const json index = json::parse(read_file(program_data / "config" / "library_index.json"));
    EXPECT_EQ(index["games"]["app:4000"]["items"]["5801"]["timeUpdated"], FIRST_TIME);

    // Again: nothing is downloaded, each item says so, and one details call asked for all four
    // (after the one that tells the named collection is one).
    reset_stats();
    const ProgramResult second = run_program({"--self-test", collection});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    const json again = summary_of(second.out);
    EXPECT_EQ(again["upToDate"], json(MEMBERS));
    EXPECT_EQ(again["completed"], json::array());
    EXPECT_EQ(again["failed"], json::array());
    EXPECT_NE(second.out.find("5803: Up to date.\n"), std::string::npos) << second.out;
    EXPECT_EQ(downloaded().size(), MEMBERS.size());
    EXPECT_EQ(details_calls(), 2);

    // Two items change on Steam: --update-all downloads those two, and says the others are current.
    change_two_items();
    const ProgramResult update = run_program({"--update-all"});
    EXPECT_EQ(update.status, 0) << update.out << update.err;
    const json updated = summary_of(update.out);
    EXPECT_EQ(updated["completed"], json::array({"5802", "5804"})) << update.out;
    // In the library's order, the order its items were filed (a shared run files its running
    // item last).
    EXPECT_EQ(sorted(updated["upToDate"]), json::array({"5801", "5803"}));
    EXPECT_EQ(updated["failed"], json::array());
    std::vector<std::string> expected = MEMBERS;
    expected.insert(expected.end(), {"5802", "5804"});
    EXPECT_EQ(downloaded(), expected);
    const json remarked = json::parse(read_file(item_folder("5804", "Part 5804") / ITEM_MARKER_NAME));
    EXPECT_EQ(remarked["timeUpdated"], LATER_TIME);

    // Then everything is current: nothing runs.
    const ProgramResult idle = run_program({"--update-all"});
    EXPECT_EQ(idle.status, 0) << idle.out << idle.err;
    EXPECT_EQ(sorted(summary_of(idle.out)["upToDate"]), json(MEMBERS));
    EXPECT_EQ(downloaded(), expected);
}

TEST_F(ProgramUpdates, UpdateAllEndsWithAFailureWhenAnUpdatedItemFails)
{
    ASSERT_EQ(run_program({"--self-test", item_url("7801")}).status, 0);
    // 5802 changes, and Steam now refuses it to an anonymous user.
    std::ifstream in(catalog);
    json changed = json::parse(in);
    in.close();
    changed["items"]["5802"]["time_updated"] = LATER_TIME;
    changed["items"]["5802"]["steamcmd"] = {{"outcome", "access_denied"}};
    write_file(catalog, changed.dump(2));
    ASSERT_EQ(client().Post("/_catalog")->status, 204);
    const ProgramResult update = run_program({"--update-all"});
    EXPECT_EQ(update.status, 1) << update.out << update.err;
    const json summary = summary_of(update.out);
    ASSERT_EQ(summary["failed"].size(), 1U) << update.out;
    EXPECT_EQ(summary["failed"][0]["id"], "5802");
    EXPECT_FALSE(summary["failed"][0]["access"].get<std::string>().empty());
    EXPECT_EQ(summary["upToDate"].size(), 3U);
}

// The program killed (SIGKILL) while its queue of updates runs: the next start finishes the queue,
// and no item that had finished is downloaded again.
TEST_F(ProgramUpdates, AnUpdateKilledInItsMiddleIsFinishedByTheNextStartWithoutRepeatingFinishedItems)
{
    ASSERT_EQ(run_program({"--self-test", item_url("7801")}).status, 0);
    // All four change. The shared run of the four fails 5803 (its second run here), which then
    // runs alone, slowly: the queue is caught there, with the items before it finished.
    std::ifstream in(catalog);
    json changed = json::parse(in);
    in.close();
    for (const std::string& id : MEMBERS) {
        changed["items"][id]["time_updated"] = LATER_TIME;
    }
    changed["items"]["5803"]["steamcmd"] = {
        {"outcome", "failure"}, {"fail_runs", 2}, {"files", 2}, {"bytes_per_second", 400}};
    write_file(catalog, changed.dump(2));
    ASSERT_EQ(client().Post("/_catalog")->status, 204);
    const std::size_t before = downloaded().size();

    const fs::path queue_file = program_data / "config" / "download_queue.json";
    // The entries that ended completed, and whether one runs, as the queue's file has them.
    const auto queue_state = [&queue_file](std::set<std::string>& finished) {
        finished.clear();
        bool running = false;
        const auto queue = json::parse(read_file(queue_file), nullptr, false);
        for (const json& entry : queue.is_object() ? queue.value("entries", json::array()) : json::array()) {
            if (entry.value("state", "") == "completed") {
                finished.insert(entry.value("id", ""));
            }
            running = running || entry.value("state", "") == "running";
        }
        return running;
    };
    std::set<std::string> finished;
    {
        ProgramRun run({"--update-all"});
        ASSERT_TRUE(
            wait_for([&] { return queue_state(finished) && !finished.empty(); }, std::chrono::seconds(60)))
            << run.out() << run.err();
        run.process().kill();  // SIGKILL; on Windows, TerminateProcess
        ASSERT_TRUE(run.wait(std::chrono::seconds(10)).has_value());
    }
    // What had finished when the program died is what its file says now.
    EXPECT_TRUE(queue_state(finished));
    ASSERT_FALSE(finished.empty());
    ASSERT_LT(finished.size(), MEMBERS.size());

    const ProgramResult again = run_program({"--update-all"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    const json summary = summary_of(again.out);
    EXPECT_EQ(summary["failed"], json::array()) << again.out;
    std::set<std::string> now_current;
    for (const json& id : summary["upToDate"]) {
        now_current.insert(id.get<std::string>());
    }
    // The items finished before the kill are current; so are those the shared run had filed
    // before their turns came, and perhaps the one that was running, if it was filed just before
    // the kill. The next start skips them all.
    EXPECT_TRUE(std::includes(now_current.begin(), now_current.end(), finished.begin(), finished.end()));
    // Each item was downloaded again once after the change, however the kill split the work:
    // the ones that were current at the next start in the first run, the others in the second.
    const std::vector<std::string> all = downloaded();
    std::map<std::string, int> after_change;
    for (std::size_t i = before; i < all.size(); ++i) {
        ++after_change[all[i]];
    }
    for (const std::string& id : now_current) {
        EXPECT_EQ(after_change[id], 1) << id;
    }
    for (const std::string& id : MEMBERS) {
        EXPECT_GE(after_change[id], 1) << id;
        EXPECT_EQ(json::parse(read_file(item_folder(id, "Part " + id) / ITEM_MARKER_NAME))["timeUpdated"],
                  LATER_TIME)
            << id;
    }
}

class ManagerUpdates : public UpdatesFixture<PipelineTest> {
protected:
    // Every entry of the queue has completed and nothing runs (waited for, up to a minute).
    bool queue_completed()
    {
        return wait_for(
            [&] {
                for (const auto& entry : manager->queue_snapshot()) {
                    if (entry["state"] != "completed") {
                        return false;
                    }
                }
                return !manager->active_download_id();
            },
            std::chrono::seconds(60));
    }
};

TEST_F(ManagerUpdates, CheckForUpdatesQueuesExactlyTheChangedItems)
{
    for (const std::string& id : MEMBERS) {
        ASSERT_EQ(download(id)["state"], "completed") << id;
    }
    // Nothing changed: nothing is queued.
    reset_stats();
    UpdateCheck check = manager->check_for_updates();
    EXPECT_EQ(check.up_to_date, MEMBERS);
    EXPECT_TRUE(check.queued.empty());
    EXPECT_TRUE(check.updates_per_game.empty());
    EXPECT_EQ(details_calls(), 1);

    change_two_items();
    check = manager->check_for_updates();
    EXPECT_EQ(check.queued, (std::vector<std::string>{"5802", "5804"}));
    EXPECT_EQ(check.up_to_date, (std::vector<std::string>{"5801", "5803"}));
    EXPECT_EQ(check.updates_per_game, (std::map<std::string, std::size_t>{{"app:4000", 2}}));
    std::vector<std::string> queued;
    for (const auto& entry : manager->queue_snapshot()) {
        queued.push_back(entry["id"]);
    }
    EXPECT_EQ(queued, check.queued);

    // The queue downloads the two again, and then the library is current.
    ASSERT_TRUE(queue_completed());
    std::vector<std::string> expected = MEMBERS;
    expected.insert(expected.end(), {"5802", "5804"});
    EXPECT_EQ(downloaded(), expected);
    EXPECT_EQ(manager->check_for_updates().up_to_date, MEMBERS);
}

// An update keeps the files the user added to the item's folder and records only what it delivered,
// so that removing them later leaves the item current; an item with a delivered file cut short is
// not current, whatever Steam's time says: the check fetches it again.
TEST_F(ManagerUpdates, AnUpdateKeepsTheUsersFilesAndADamagedItemIsFetchedAgain)
{
    for (const std::string& id : MEMBERS) {
        ASSERT_EQ(download(id)["state"], "completed") << id;
    }
    const fs::path updated = item_folder("5802", "Part 5802");
    write_file(updated / "user.cfg", "mine");
    write_file(updated / "settings" / "own.ini", "my settings");
    const fs::path damaged = item_folder("5801", "Part 5801");
    const std::optional<ItemFolderMetadata> delivery = _read_item_folder_metadata(damaged);
    ASSERT_TRUE(delivery && delivery->files && !delivery->files->empty());
    ASSERT_GT(delivery->files->front().size, 1U);
    fs::resize_file(damaged / path_from_utf8(delivery->files->front().path), 1);

    change_two_items();
    // The damaged item is fetched again with the two that changed.
    const UpdateCheck check = manager->check_for_updates();
    EXPECT_EQ(check.queued, (std::vector<std::string>{"5801", "5802", "5804"}));
    EXPECT_EQ(check.up_to_date, (std::vector<std::string>{"5803"}));
    ASSERT_TRUE(queue_completed());
    EXPECT_EQ(fs::file_size(damaged / path_from_utf8(delivery->files->front().path)),
              delivery->files->front().size);

    EXPECT_EQ(read_file(updated / "user.cfg"), "mine");
    EXPECT_EQ(read_file(updated / "settings" / "own.ini"), "my settings");
    const std::optional<ItemFolderMetadata> marker = _read_item_folder_metadata(updated);
    ASSERT_TRUE(marker && marker->files);
    EXPECT_EQ(marker->time_updated, LATER_TIME);
    fs::remove(updated / "user.cfg");
    fs::remove_all(updated / "settings");
    EXPECT_EQ(*marker->files, _list_item_files(updated));
    EXPECT_EQ(manager->check_for_updates().up_to_date,
              (std::vector<std::string>{"5801", "5802", "5803", "5804"}));
}

// A stop during an update ends the item in progress and takes the updates not started out of the
// queue, so that none of them starts after the stop.
TEST_F(ManagerUpdates, AStopDuringAnUpdateLeavesTheRestNotRunAndOutOfTheQueue)
{
    for (const std::string& id : MEMBERS) {
        ASSERT_EQ(download(id)["state"], "completed") << id;
    }
    std::ifstream in(catalog);
    json changed = json::parse(in);
    in.close();
    for (const char* id : {"5802", "5804"}) {
        changed["items"][id]["time_updated"] = LATER_TIME;
    }
    changed["items"]["5802"]["size"] = 800000;
    changed["items"]["5802"]["steamcmd"] = {
        {"outcome", "success"},
        {"files", json::array({{{"path", "slow.bin"}, {"size", 800000}}})},
        {"bytes_per_second", 100000}};
    write_file(catalog, changed.dump(2));
    ASSERT_EQ(client().Post("/_catalog")->status, 204);

    const StopWait stop = [this](std::chrono::milliseconds) -> std::optional<int> {
        if (const auto job = manager->active_download_id()) {
            const auto snapshot = manager->get_session(*job);
            if (snapshot && (*snapshot)["phase"] == "downloading") {
                return 143;
            }
        }
        return std::nullopt;
    };
    std::ostringstream out;
    EXPECT_EQ(update_all(*manager, out, std::chrono::milliseconds(50), stop), 143);
    const json summary = summary_of(out.str());
    ASSERT_EQ(summary["failed"].size(), 1U) << out.str();
    EXPECT_EQ(summary["failed"][0]["id"], "5802");
    EXPECT_EQ(summary["notRun"], json::array({"5804"}));
    EXPECT_EQ(summary["upToDate"], json::array({"5801", "5803"}));
    ASSERT_TRUE(wait_for([&] { return !manager->active_download_id(); }, std::chrono::seconds(20)));
    for (const auto& entry : manager->queue_snapshot()) {
        EXPECT_NE(entry["id"], "5804") << entry.dump();
    }
    std::vector<std::string> expected = MEMBERS;
    expected.push_back("5802");
    EXPECT_EQ(downloaded(), expected);
}

TEST_F(ManagerUpdates, CheckForUpdatesSaysWhenSteamCannotBeAsked)
{
    ASSERT_EQ(download("5801")["state"], "completed");
    sim.reset();  // Steam is gone
    EXPECT_THROW(manager->check_for_updates(), std::exception);
    EXPECT_TRUE(manager->queue_snapshot().empty());
    // The run of several items then downloads every item: its own download says what is wrong.
    EXPECT_TRUE(manager->up_to_date_items({"5801"}).empty());
}

}  // namespace
}  // namespace bkf::test
