#include "engine/download_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/download_session.h"
#include "storage/settings_file.h"
#include "test_fixtures.h"

namespace bkf::test {
namespace {

QueueEntry item(const std::string& id)
{
    return {id, "https://example.invalid/?id=" + id, QueueState::waiting, false};
}

std::vector<std::string> ids_in(const DownloadQueue& queue, std::optional<QueueState> state = std::nullopt)
{
    std::vector<std::string> ids;
    for (const QueueEntry& entry : queue.entries()) {
        if (!state || entry.state == *state) {
            ids.push_back(entry.id);
        }
    }
    return ids;
}

class DownloadQueueTest : public testing::Test {
protected:
    fs::path file() const { return dir_.path() / "config" / "download_queue.json"; }
    TempDir dir_;
};

TEST_F(DownloadQueueTest, RunsOneAtATimeInOrderAndKeepsEachIdOnce)
{
    DownloadQueue queue(file());
    EXPECT_EQ(queue.add({item("1"), item("2"), item("1"), item("3")}), 3U);
    const std::optional<QueueEntry> first = queue.start_next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "1");
    EXPECT_FALSE(queue.start_next());                  // one runs
    EXPECT_EQ(queue.add({item("1"), item("2")}), 0U);  // running and waiting ids are not asked twice
    queue.finish("1", QueueState::completed);
    EXPECT_EQ(queue.start_next()->id, "2");
    queue.finish("2", QueueState::cancelled);  // a cancel moves on
    EXPECT_EQ(queue.start_next()->id, "3");
    queue.finish("3", QueueState::failed);
    EXPECT_FALSE(queue.start_next());
    EXPECT_EQ(queue.waiting(), 0U);

    // A finished item asked again waits again, at the end.
    EXPECT_EQ(queue.add({item("1")}), 1U);
    EXPECT_EQ(ids_in(queue), (std::vector<std::string>{"2", "3", "1"}));
    queue.clear_finished();
    EXPECT_EQ(ids_in(queue), (std::vector<std::string>{"1"}));
}

// Items that need the account come after every other waiting item, in their own order.
TEST_F(DownloadQueueTest, ItemsNamedLaterRunAfterTheOthers)
{
    DownloadQueue queue(file());
    queue.add({item("1"), item("2"), item("3"), item("4")});
    const std::set<std::string> later{"1", "3"};
    std::vector<std::string> order;
    while (const auto next = queue.start_next(later)) {
        order.push_back(next->id);
        queue.finish(next->id, QueueState::completed);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"2", "4", "1", "3"}));
}

// The queue moving on from one item to the next: the ended one is finished and the next started
// in one change of the file, which a reopened queue finds whole.
TEST_F(DownloadQueueTest, FinishingAndStartingTheNextIsOneChange)
{
    DownloadQueue queue(file());
    queue.add({item("1"), item("2"), item("3")});
    ASSERT_EQ(queue.start_next()->id, "1");
    EXPECT_EQ(queue.finish_and_start_next("1", QueueState::completed, {"2"})->id, "3");
    const auto states_in = [](const std::vector<QueueEntry>& entries) {
        std::map<std::string, QueueState> states;
        for (const QueueEntry& entry : entries) {
            states[entry.id] = entry.state;
        }
        return states;
    };
    // "3" was running: a reopened queue puts it back.
    EXPECT_EQ(states_in(DownloadQueue(file()).entries()),
              (std::map<std::string, QueueState>{
                  {"1", QueueState::completed}, {"2", QueueState::waiting}, {"3", QueueState::waiting}}));
    EXPECT_EQ(queue.finish_and_start_next("3", QueueState::failed)->id, "2");
    // Nothing left to start: the ended entry is still finished.
    EXPECT_FALSE(queue.finish_and_start_next("2", QueueState::cancelled));
    EXPECT_EQ(states_in(DownloadQueue(file()).entries()),
              (std::map<std::string, QueueState>{
                  {"1", QueueState::completed}, {"2", QueueState::cancelled}, {"3", QueueState::failed}}));
}

TEST_F(DownloadQueueTest, RemovesAndMovesOnlyWhatDoesNotRun)
{
    DownloadQueue queue(file());
    queue.add({item("1"), item("2"), item("3"), item("4")});
    ASSERT_EQ(queue.start_next()->id, "1");
    EXPECT_FALSE(queue.remove("1"));
    EXPECT_FALSE(queue.move_to_front("1"));
    EXPECT_FALSE(queue.remove("9"));
    EXPECT_TRUE(queue.move_to_front("4"));
    EXPECT_TRUE(queue.remove("2"));
    EXPECT_EQ(ids_in(queue, QueueState::waiting), (std::vector<std::string>{"4", "3"}));
    queue.finish("1", QueueState::completed);
    EXPECT_EQ(queue.start_next()->id, "4");
    // Put back (the program closes while it runs): first in line again, not counted as a crash.
    queue.put_back("4");
    const std::vector<QueueEntry> entries = queue.entries();
    EXPECT_EQ(ids_in(queue, QueueState::waiting), (std::vector<std::string>{"4", "3"}));
    EXPECT_FALSE(entries[1].resumed);
    EXPECT_EQ(DownloadQueue(file()).start_next()->id, "4");

    // Several at once: the running one and unknown ids stay out of it; the rest is on disk.
    DownloadQueue many(dir_.path() / "many.json");
    many.add({item("1"), item("2"), item("3"), item("4"), item("5")});
    ASSERT_EQ(many.start_next()->id, "1");
    many.finish("1", QueueState::completed);
    ASSERT_EQ(many.start_next()->id, "2");
    EXPECT_EQ(many.remove(std::vector<std::string>{"1", "2", "4", "9"}),
              (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(ids_in(many), (std::vector<std::string>{"2", "3", "5"}));
    EXPECT_EQ(ids_in(DownloadQueue(dir_.path() / "many.json")), (std::vector<std::string>{"2", "3", "5"}));
    EXPECT_TRUE(many.remove(std::vector<std::string>{"9"}).empty());
}

TEST_F(DownloadQueueTest, EveryChangeIsOnDiskBeforeItIsAnswered)
{
    {
        DownloadQueue queue(file());
        queue.add({item("1"), item("2"), item("3")});
        queue.start_next();
        queue.finish("1", QueueState::completed);
        queue.start_next();  // "2" runs when the program is killed
    }
    DownloadQueue reopened(file());
    const std::vector<QueueEntry> entries = reopened.entries();
    ASSERT_EQ(entries.size(), 3U);
    // The one that ran is first in line again; the finished one is not asked again.
    EXPECT_EQ(entries[0].id, "2");
    EXPECT_EQ(entries[0].state, QueueState::waiting);
    EXPECT_TRUE(entries[0].resumed);
    EXPECT_EQ(ids_in(reopened, QueueState::completed), (std::vector<std::string>{"1"}));
    EXPECT_EQ(reopened.start_next()->id, "2");
    // Dying during the second run too: that entry has failed, and the rest goes on.
    DownloadQueue third(file());
    EXPECT_EQ(ids_in(third, QueueState::failed), (std::vector<std::string>{"2"}));
    EXPECT_EQ(third.start_next()->id, "3");
}

// A write that fails does not stop the queue: the change is made, the failure is said once, and
// the next write that succeeds brings the file up to date.
TEST_F(DownloadQueueTest, AnUnwritableFileKeepsTheQueueGoingAndIsReportedOnce)
{
    DownloadQueue queue(file());
    queue.add({item("1")});
    EXPECT_EQ(queue.take_write_error(), std::nullopt);
    // The settings folder becomes a file: no write can succeed.
    fs::remove_all(file().parent_path());
    write_file(file().parent_path(), "not a folder");
    EXPECT_NO_THROW(queue.add({item("2")}));
    ASSERT_EQ(queue.start_next()->id, "1");
    EXPECT_NE(queue.take_write_error(), std::nullopt);
    EXPECT_EQ(queue.take_write_error(), std::nullopt);  // said once, not at every write
    // The running entry ends and the next starts, though the file still cannot be written.
    ASSERT_EQ(queue.finish_and_start_next("1", QueueState::completed)->id, "2");
    EXPECT_NO_THROW(queue.put_back("2"));
    EXPECT_NO_THROW(queue.finish("2", QueueState::failed));
    EXPECT_EQ(ids_in(queue, QueueState::completed), (std::vector<std::string>{"1"}));
    EXPECT_EQ(queue.take_write_error(), std::nullopt);

    // The folder is back: the next change writes everything the queue holds.
    fs::remove(file().parent_path());
    fs::create_directories(file().parent_path());
    queue.add({item("3")});
    EXPECT_EQ(ids_in(DownloadQueue(file())), (std::vector<std::string>{"1", "2", "3"}));
    // A failure after a success is said again.
    fs::remove_all(file().parent_path());
    write_file(file().parent_path(), "not a folder");
    queue.add({item("4")});
    EXPECT_NE(queue.take_write_error(), std::nullopt);
}

TEST_F(DownloadQueueTest, AnUnreadableOrStrangeFileIsAnEmptyQueueOrLosesOnlyItsBadEntries)
{
    fs::create_directories(file().parent_path());
    const struct {
        const char* name;
        const char* text;
        std::vector<std::string> kept;
        bool kept_aside = true;  // something was left out: the file is kept as it was
    } cases[] = {
        {"not JSON", "{not json", {}},
        {"entries as an object", R"({"version": 1, "entries": {"id": "1", "state": "waiting"}})", {}},
        {"no entries", R"({"version": 1})", {}},
        {"an empty id, an unknown state, a number",
         R"({"version": 1, "entries": [{"id": "1", "address": "a", "state": "waiting"},
            {"id": "", "state": "waiting"}, {"id": "2", "state": "exploded"}, 7]})",
         {"1"}},
        {"a number where the id's text should be",
         R"({"version": 1, "entries": [{"id": 3, "state": "waiting"}, {"id": [4], "state": "waiting"},
            {"id": "5", "state": "waiting"}]})",
         {"3", "5"}},
        {"resumed as text",
         R"({"version": 1, "entries": [{"id": "1", "state": "waiting", "resumed": "no"}]})",
         {"1"},
         false},
        {"a numeric state",
         R"({"version": 1, "entries": [{"id": "1", "state": 2}, {"id": "2", "state": "failed"}]})",
         {"2"}},
        {"an address of another type",
         R"({"version": 1, "entries": [{"id": "1", "state": "waiting", "address": 9}]})",
         {"1"},
         false},
        {"ids that would be SteamCMD commands",
         R"({"version": 1, "entries": [{"id": "1 +quit +login someone", "state": "waiting"},
            {"id": "6", "state": "waiting", "appId": "4000 +quit"}, {"id": "-7", "state": "waiting"}]})",
         {"6"}},
        {"an id twice",
         R"({"version": 1, "entries": [{"id": "1", "state": "waiting"}, {"id": "1", "state": "failed"}]})",
         {"1"}},
    };
    for (const auto& c : cases) {
        fs::remove(unreadable_settings_path(file()));
        write_file(file(), c.text);
        std::optional<DownloadQueue> queue;
        ASSERT_NO_THROW(queue.emplace(file())) << c.name;
        EXPECT_EQ(ids_in(*queue), c.kept) << c.name;
        // What was there is kept aside, and the queue's file now holds what could be read.
        if (c.kept_aside) {
            EXPECT_EQ(read_file(unreadable_settings_path(file())), c.text) << c.name;
        }
        EXPECT_EQ(ids_in(DownloadQueue(file())), c.kept) << c.name;
        for (const QueueEntry& entry : queue->entries()) {
            // Neither the item run nor its game can be anything but a Steam id.
            EXPECT_EQ(extract_published_file_id(entry.address), entry.id) << c.name;
            EXPECT_TRUE(entry.details.app_id.empty() || entry.details.app_id == "4000") << c.name;
        }
    }
    // A sound file is not kept aside.
    fs::remove(unreadable_settings_path(file()));
    DownloadQueue(file()).add({item("9")});
    DownloadQueue reopened(file());
    EXPECT_FALSE(fs::exists(unreadable_settings_path(file())));
}

TEST_F(DownloadQueueTest, OnlySteamIdsAreQueued)
{
    DownloadQueue queue(file());
    QueueEntry game_named = item("2");
    game_named.details.app_id = "4000 +quit";
    EXPECT_EQ(
        queue.add({item("1 +quit +login someone"), item(""), game_named, item("123456789012345678901")}), 1U);
    ASSERT_EQ(ids_in(queue), (std::vector<std::string>{"2"}));
    EXPECT_EQ(queue.entries().front().details.app_id, "");
}

// What Steam said of an item when it was queued is shown until it runs, after a restart too; a
// file without it, or with members of other types, still reads.
TEST_F(DownloadQueueTest, AnEntrysDetailsAreKeptWithIt)
{
    QueueEntry named = item("1");
    named.details = {"Ein Titel \u00e9", "4000", "Garry's Mod", 123456789012};
    {
        DownloadQueue queue(file());
        queue.add({named, item("2")});
    }
    const std::vector<QueueEntry> entries = DownloadQueue(file()).entries();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].details, named.details);
    EXPECT_EQ(entries[1].details, QueuedItemDetails{});

    write_file(file(), R"({"version": 1, "entries": [{"id": "1", "address": "a", "state": "waiting",
        "title": 7, "bytes": -3, "game": ["x"], "appId": "4000"}]})");
    const std::vector<QueueEntry> strange = DownloadQueue(file()).entries();
    ASSERT_EQ(strange.size(), 1U);
    EXPECT_EQ(strange[0].details, (QueuedItemDetails{"", "4000", "", 0}));
}

}  // namespace
}  // namespace bkf::test
