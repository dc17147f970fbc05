#include "engine/download_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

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

TEST_F(DownloadQueueTest, AnUnwritableFileLeavesTheQueueAsItWas)
{
    DownloadQueue queue(file());
    queue.add({item("1")});
    // The settings folder becomes a file: no write can succeed.
    fs::remove_all(file().parent_path());
    write_file(file().parent_path(), "not a folder");
    EXPECT_ANY_THROW(queue.add({item("2")}));
    EXPECT_ANY_THROW(queue.start_next());
    EXPECT_EQ(ids_in(queue, QueueState::waiting), (std::vector<std::string>{"1"}));
}

TEST_F(DownloadQueueTest, AnUnreadableOrStrangeFileIsAnEmptyQueueOrLosesOnlyItsBadEntries)
{
    fs::create_directories(file().parent_path());
    write_file(file(), "{not json");
    EXPECT_TRUE(DownloadQueue(file()).entries().empty());
    write_file(file(), R"({"version": 1, "entries": [{"id": "1", "address": "a", "state": "waiting"},
        {"id": "", "state": "waiting"}, {"id": "2", "state": "exploded"}, 7]})");
    EXPECT_EQ(ids_in(DownloadQueue(file())), (std::vector<std::string>{"1"}));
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
