// The manager's queue against the simulator and the fake SteamCMD: items one after another, a
// failure and a cancel that make way for the next, and a queue that goes on after the program
// closed in the middle of it, without running a finished item again.
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

using namespace std::chrono_literals;

class DownloadQueueRun : public PipelineTest {
protected:
    QueueEntry entry(const std::string& id) const { return {id, item_url(id), QueueState::waiting, false}; }

    // The queue's states by id, in the queue's order.
    std::vector<std::pair<std::string, std::string>> states() const
    {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& item : manager->queue_snapshot()) {
            found.emplace_back(item["id"], item["state"]);
        }
        return found;
    }

    bool queue_drained(std::chrono::milliseconds limit = 60s)
    {
        return wait_for(
            [&] {
                for (const auto& item : manager->queue_snapshot()) {
                    if (item["state"] == "waiting" || item["state"] == "running") {
                        return false;
                    }
                }
                return !manager->active_download_id();
            },
            limit);
    }

    // How many SteamCMD runs downloaded this item.
    std::size_t runs_of(const std::string& id) const
    {
        std::size_t count = 0;
        for (const auto& run : steamcmd_runs()) {
            if (run.dump().find("\"" + id + "\"") != std::string::npos) {
                ++count;
            }
        }
        return count;
    }
};

TEST_F(DownloadQueueRun, ItemsRunOneAfterAnotherAndAFailureMakesWayForTheNext)
{
    EXPECT_EQ(
        manager->queue_downloads({entry("5015"), entry("5001"), entry("5010"), entry("5102"), entry("5001")}),
        4U);
    // A download of the user's own while the queue runs (the slow first item) is refused as before.
    EXPECT_THROW(manager->start_download(item_url("5014")), BusyError);
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(states(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"5015", "completed"}, {"5001", "completed"}, {"5010", "failed"}, {"5102", "completed"}}));
    EXPECT_TRUE(std::filesystem::exists(item_folder("5001", "Green Hills") / "maps" / "hills.bsp"));
    EXPECT_TRUE(std::filesystem::exists(item_folder("5102", "Told Otherwise")));
    // Each entry names the session it ran as, which tells how it ended.
    for (const auto& item : manager->queue_snapshot()) {
        const auto session = manager->get_session(item.value("jobId", ""));
        ASSERT_TRUE(session) << item.dump();
        EXPECT_EQ((*session)["state"], item["state"]) << item.dump();
    }
}

TEST_F(DownloadQueueRun, CancellingTheRunningItemMovesOn)
{
    manager->queue_downloads({entry("5015"), entry("5001")});
    std::optional<std::string> running;
    ASSERT_TRUE(wait_for([&] { return (running = manager->active_download_id()).has_value(); }, 10s));
    ASSERT_TRUE(manager->cancel_download(*running));
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{{"5015", "cancelled"},
                                                                          {"5001", "completed"}}));
}

TEST_F(DownloadQueueRun, AQueueGoesOnAfterTheProgramClosedInItsMiddleWithoutRepeatingFinishedItems)
{
    manager->queue_downloads({entry("5001"), entry("5015"), entry("5102")});
    // Closed while the slow second item runs.
    ASSERT_TRUE(wait_for(
        [&] {
            const auto queue = manager->queue_snapshot();
            return queue.size() == 3 && queue[0]["state"] == "completed" && queue[1]["state"] == "running";
        },
        30s));
    manager.reset();
    EXPECT_EQ(runs_of("5001"), 1U);

    manager = make_manager();
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{
                            {"5001", "completed"}, {"5015", "waiting"}, {"5102", "waiting"}}));
    manager->resume_queue();
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{
                            {"5001", "completed"}, {"5015", "completed"}, {"5102", "completed"}}));
    EXPECT_EQ(runs_of("5001"), 1U);
    EXPECT_TRUE(std::filesystem::exists(item_folder("5015", "Slow Map") / "maps" / "slow.bsp"));
}

TEST_F(DownloadQueueRun, RemovedAndMovedEntriesAndTheUsersOwnDownload)
{
    // The user's own download first: the queue waits for it, then goes on by itself.
    const auto own = manager->start_download(item_url("5015"));
    manager->queue_downloads({entry("5001"), entry("5102"), entry("5010")});
    EXPECT_TRUE(manager->move_to_front_of_queue("5102"));
    EXPECT_TRUE(manager->remove_from_queue("5010"));
    wait_until_ended(own.at("jobId").get<std::string>());
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{{"5102", "completed"},
                                                                          {"5001", "completed"}}));
    manager->clear_finished_from_queue();
    EXPECT_TRUE(manager->queue_snapshot().empty());
}

// A pasted collection: its twelve items wait with what Steam says of them, then run in order; the
// friends-only one and the one that needs the game fail with their reasons, the rest complete.
TEST_F(DownloadQueueRun, ACollectionRunsItsItemsInOrderAndEachFailureKeepsItsReason)
{
    const QueuedAddresses queued = manager->queue_addresses(item_url("7003"));
    EXPECT_EQ(queued.items, 12U);
    EXPECT_EQ(queued.added, 12U);
    EXPECT_TRUE(queued.rejected.empty());
    const auto first = manager->queue_snapshot().at(0);
    EXPECT_EQ(first["title"], "Collection Map 1");
    EXPECT_EQ(first["game"], "Integration Game");
    EXPECT_EQ(first["appId"], "4000");
    EXPECT_EQ(first["bytes"], 1000);

    ASSERT_TRUE(queue_drained(120s));
    std::vector<std::pair<std::string, std::string>> expected;
    for (const char* id :
         {"5401", "5402", "5403", "5404", "5405", "5011", "5406", "5407", "5408", "5008", "5409", "5410"}) {
        const bool fails = std::string(id) == "5011" || std::string(id) == "5008";
        expected.emplace_back(id, fails ? "failed" : "completed");
    }
    EXPECT_EQ(states(), expected);
    std::map<std::string, std::string> access;
    for (const auto& item : manager->queue_snapshot()) {
        if (item["state"] == "failed") {
            access[item["id"]] = manager->get_session(item["jobId"]).value()["access"]["status"];
        }
    }
    EXPECT_EQ(access,
              (std::map<std::string, std::string>{{"5008", "license_required"}, {"5011", "private"}}));
    // The eleven items of one game went to SteamCMD in one run, each of the ten it brought only
    // there; the other game's item ran on its own.
    const auto runs = steamcmd_runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front()["downloads"].size(), 11U) << runs.front().dump();
    for (const char* id : {"5401", "5402", "5403", "5404", "5405", "5406", "5407", "5408", "5409", "5410"}) {
        EXPECT_EQ(runs_of(id), 1U) << id;
    }
}

// Items of one game run in one SteamCMD run; an item the run did not bring (a locked file, an
// unexplained failure) runs on its own afterwards under the usual rules and completes.
TEST_F(DownloadQueueRun, ItemsOfOneGameShareARunAndTheOnesItFailedRunAloneAfterwards)
{
    const QueuedAddresses queued = manager->queue_addresses("5401 5002 5402 5004");
    EXPECT_EQ(queued.added, 4U);
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(
        states(),
        (std::vector<std::pair<std::string, std::string>>{
            {"5401", "completed"}, {"5002", "completed"}, {"5402", "completed"}, {"5004", "completed"}}));
    const auto runs = steamcmd_runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front()["downloads"].size(), 4U) << runs.front().dump();
    EXPECT_EQ(runs_of("5401"), 1U);
    EXPECT_EQ(runs_of("5402"), 1U);
    EXPECT_EQ(runs_of("5002"), 3U);  // the shared run, then its own: locked once more, then done
    EXPECT_EQ(runs_of("5004"), 2U);
    EXPECT_TRUE(std::filesystem::exists(item_folder("5401", "Collection Map 1") / "maps" / "c1.bsp"));
    EXPECT_TRUE(std::filesystem::exists(item_folder("5402", "Collection Map 2") / "maps" / "c2.bsp"));
    // Nothing is left where the shared run's items waited for their turn.
    EXPECT_TRUE(std::filesystem::is_empty(manager->runtime_root() / "brackenfold-held"));
}

// A large item that SteamCMD commits without a word for longer than the stall limit is no stall in
// a shared run either: the bytes moving in SteamCMD's folders are its sign of life.
TEST_F(DownloadQueueRun, ASilentCommitInASharedRunIsNoStall)
{
    EngineHooks hooks;
    hooks.stall_limit = 1500ms;  // the commit of 5047 takes four seconds
    manager = make_manager(std::move(hooks));
    EXPECT_EQ(manager->queue_addresses("5001 5047").added, 2U);
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{{"5001", "completed"},
                                                                          {"5047", "completed"}}));
    EXPECT_EQ(steamcmd_runs().size(), 1U);
    EXPECT_EQ(runs_of("5047"), 1U);
}

// Each item a shared run files is in the library index as soon as its folder is in place, and what
// the run held for the running item when the program ended is delivered at the next start, not
// fetched again.
TEST_F(DownloadQueueRun, WhatASharedRunBroughtIsKeptWhenTheProgramEndsInItsMiddle)
{
    // 5001 runs, and the run brings it and 5401; then 5013 never ends.
    EXPECT_EQ(manager->queue_addresses("5001 5401 5013").added, 3U);
    const auto indexed = [this](const std::string& id) {
        const nlohmann::json index = config_file("library_index.json");
        return index.is_object() && index.contains("games") && index["games"].contains("app:4000") &&
               index["games"]["app:4000"]["items"].contains(id);
    };
    ASSERT_TRUE(wait_for([&] { return indexed("5401"); }, 20s)) << config_file("library_index.json").dump();
    EXPECT_TRUE(std::filesystem::exists(item_folder("5401", "Collection Map 1") / "maps" / "c1.bsp"));
    manager.reset();  // the program ends while the run waits for 5013

    manager = make_manager();
    EXPECT_TRUE(manager->remove_from_queue("5013"));
    manager->resume_queue();
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{{"5001", "completed"},
                                                                          {"5401", "completed"}}));
    EXPECT_TRUE(std::filesystem::exists(item_folder("5001", "Green Hills") / "maps" / "hills.bsp"));
    EXPECT_EQ(runs_of("5001"), 1U);
    EXPECT_EQ(runs_of("5401"), 1U);
    EXPECT_EQ(steamcmd_runs().size(), 1U);
}

// Items Steam refuses to an anonymous user in the shared run wait until the anonymous items are
// done, then run with the saved account straight away, each once.
TEST_F(DownloadQueueRun, ItemsThatNeedTheAccountWaitForTheOthersThenRunWithIt)
{
    manager->set_steam_account("owner", SECRET_PASSWORD);
    manager->queue_addresses("5401 5412 5402 5413");
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(
        states(),
        (std::vector<std::pair<std::string, std::string>>{
            {"5401", "completed"}, {"5412", "completed"}, {"5402", "completed"}, {"5413", "completed"}}));
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0]["login"], "anonymous");
    EXPECT_EQ(runs[0]["downloads"].size(), 4U);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i]["login"], "owner");
        EXPECT_EQ(runs[i]["downloads"].size(), 1U);
    }
    // Their downloads started after the anonymous items' had ended.
    std::map<std::string, double> started, ended;
    for (const auto& item : manager->queue_snapshot()) {
        const auto session = manager->_find_session(item["jobId"]);
        ASSERT_TRUE(session);
        std::lock_guard guard(session->lock);
        started[item["id"]] = session->created_at;
        ended[item["id"]] = session->updated_at;
    }
    for (const char* account_item : {"5412", "5413"}) {
        EXPECT_GE(started[account_item], ended["5402"]) << account_item;
    }
}

// Several addresses and ids in one paste, separated in every way a list is written; a piece that
// names no item is told back, the others wait once each.
TEST_F(DownloadQueueRun, APasteOfSeveralAddressesQueuesEachOnce)
{
    manager->start_download(item_url("5015"));  // the queue waits behind the user's own download
    const QueuedAddresses queued =
        manager->queue_addresses("5001, " + item_url("5102") + "\n\nnot-an-item 5001\t" + item_url("7002"));
    // The collection 7002 holds 7001 (which holds 5001, 7002 again and 5010) and 5001.
    EXPECT_EQ(queued.items, 3U);
    EXPECT_EQ(queued.added, 3U);
    EXPECT_EQ(queued.rejected, (std::vector<std::string>{"not-an-item"}));
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{
                            {"5001", "waiting"}, {"5102", "waiting"}, {"5010", "waiting"}}));
}

// A paste that names one item and nothing else is the caller's to start, unless the caller asked
// for it to be queued: `one_item` says the caller must start it, never that it was queued too.
TEST_F(DownloadQueueRun, OneItemIsLeftToTheCallerOnlyWhenItWasNotQueued)
{
    struct Case {
        const char* text;
        bool queue_one_item;
        bool one_item;
        std::size_t added;
    };
    const Case cases[] = {
        {"5001", false, true, 0},
        {"5001", true, false, 1},
        {"5001 5002", false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.queue_one_item ? ", queued" : ""));
        // The user's own download runs, so that nothing of the queue starts meanwhile.
        const std::string own = manager->start_download(item_url("5015")).value("jobId", "");
        const QueuedAddresses queued = manager->queue_addresses(c.text, c.queue_one_item);
        EXPECT_EQ(queued.one_item, c.one_item);
        EXPECT_EQ(queued.added, c.added);
        EXPECT_EQ(manager->queue_snapshot().size(), c.added);
        for (const auto& [id, state] : states()) {
            manager->remove_from_queue(id);
        }
        manager->cancel_download(own);
        ASSERT_TRUE(wait_for([&] { return !manager->active_download_id(); }, 60s));
    }
}

// What an item requires, as the window lists it: one held in the library, one missing, one Steam
// keeps private, and a chain that loops back to where it began. A paste that asks for them queues
// only the missing one, with the item, and both go to SteamCMD in one run.
TEST_F(DownloadQueueRun, RequiredItemsAreListedWithHowTheLibraryHoldsThemAndTheMissingOnesComeAlong)
{
    ASSERT_EQ(download("5001").at("state"), "completed");
    const auto standings = [this](const std::string& id) {
        std::vector<std::tuple<std::string, std::string, RequiredStanding, std::string>> found;
        for (const RequiredItem& item : manager->required_items_of({id}).items) {
            found.emplace_back(item.id, item.required_by, item.standing, item.access);
        }
        return found;
    };
    using Rows = std::vector<std::tuple<std::string, std::string, RequiredStanding, std::string>>;
    EXPECT_EQ(standings("5501"), (Rows{{"5001", "5501", RequiredStanding::in_library, ""},
                                       {"5502", "5501", RequiredStanding::missing, ""}}));
    EXPECT_EQ(standings("5506"), (Rows{{"5011", "5506", RequiredStanding::unavailable, "private"}}));
    EXPECT_EQ(standings("5503"), (Rows{{"5504", "5503", RequiredStanding::missing, ""},
                                       {"5505", "5504", RequiredStanding::missing, ""}}));
    // One without a file is not offered; when Steam cannot be asked, nothing is (even one the
    // library holds: nothing says so).
    EXPECT_EQ(standings("5509"), (Rows{{"5012", "5509", RequiredStanding::unavailable, "restricted"}}));
    EXPECT_EQ(standings("5510"), (Rows{{"5001", "5510", RequiredStanding::unavailable, "unknown"},
                                       {"5203", "5510", RequiredStanding::unavailable, "unknown"}}));
    EXPECT_TRUE(manager->required_items_of({"5510"}).to_fetch().empty());
    const RequiredReport two = manager->required_items_of({"5501"});
    ASSERT_EQ(two.to_fetch().size(), 1U);
    EXPECT_EQ(two.to_fetch().front().title, "Shared Library");
    EXPECT_EQ(two.to_fetch().front().game, "Integration Game");
    EXPECT_EQ(two.bytes_to_fetch(), 1000U);
    EXPECT_FALSE(two.incomplete);

    const std::size_t runs_before = steamcmd_runs().size();
    const QueuedAddresses queued = manager->queue_addresses(item_url("5501"), false, true);
    EXPECT_FALSE(queued.one_item);
    EXPECT_EQ(queued.required, std::vector<std::string>{"5502"});
    EXPECT_EQ(queued.added, 2U);
    ASSERT_TRUE(queue_drained());
    EXPECT_EQ(states(), (std::vector<std::pair<std::string, std::string>>{{"5501", "completed"},
                                                                          {"5502", "completed"}}));
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), runs_before + 1);
    EXPECT_EQ(runs.back()["downloads"].size(), 2U) << runs.back().dump();

    // Nothing left to fetch: one item is one item again.
    EXPECT_TRUE(manager->queue_addresses(item_url("5501"), false, true).one_item);
}

}  // namespace
}  // namespace bkf::test
