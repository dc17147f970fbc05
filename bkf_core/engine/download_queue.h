// The items waiting for SteamCMD, one after another: kept in a settings file that is rewritten
// (atomically) at every change, so that a crash or a kill never loses an entry and never runs a
// finished one again. An entry that was running when the program died runs again when the queue is
// next opened, once: if the program dies during that second run too, the entry ends as failed
// rather than taking the program down at every start.
//
// Callers: any thread; the queue has a lock of its own, held while it changes its entries and
// writes its file. A change whose file cannot be written throws and leaves the queue as it was.
// Reading the entries never waits for a write: it takes the last list written, under a lock of
// its own that is held only to copy a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bkf {

enum class QueueState { waiting, running, completed, failed, cancelled };

// What Steam said of an item when it was queued, for showing it before it runs; empty when Steam
// did not say.
struct QueuedItemDetails {
    std::string title;
    std::string app_id;
    std::string game;         // the game's name
    std::uint64_t bytes = 0;  // the size of the item's files
    bool operator==(const QueuedItemDetails&) const = default;
};

struct QueueEntry {
    std::string id;       // the item's published file id
    std::string address;  // the address it was asked by (what the pipeline is given)
    QueueState state = QueueState::waiting;
    bool resumed = false;  // it was running when the program died, and has been put back once
    QueuedItemDetails details{};
    bool operator==(const QueueEntry&) const = default;
};

// Adds the details that are known to `item` ("title", "appId", "game", "bytes"), as the queue file
// and the queue's snapshot hold them.
void put_details(nlohmann::ordered_json& item, const QueuedItemDetails& details);

// The state's name in the queue file ("waiting", "running", ...).
std::string_view queue_state_name(QueueState state);

class DownloadQueue {
public:
    // Opens the queue kept in `file` (an empty queue when there is none or it cannot be read) and
    // puts back an entry that was running.
    explicit DownloadQueue(std::filesystem::path file);

    // Adds the ids not already waiting or running, at the end in the order given; the number
    // added. A finished entry of the same id is asked again.
    std::size_t add(const std::vector<QueueEntry>& entries);
    // The first waiting entry, now running; none while one runs or none waits. The ids in `later`
    // come after every other waiting entry.
    std::optional<QueueEntry> start_next(const std::set<std::string>& later = {});
    // The running entry `id` has ended so.
    void finish(const std::string& id, QueueState outcome);
    // finish, then start_next, with one write of the file (a queue that moves on from item to item
    // writes once per item, and no kill can fall between the two).
    std::optional<QueueEntry> finish_and_start_next(const std::string& id, QueueState outcome,
                                                    const std::set<std::string>& later = {});
    // The running entry `id` did not run after all (the program closes, or something else
    // started first): it waits again, first in line.
    void put_back(const std::string& id);
    // Takes a waiting or finished entry out; false for the running one or an unknown id.
    bool remove(const std::string& id);
    // Moves a waiting entry before every other waiting one; false when `id` does not wait.
    bool move_to_front(const std::string& id);
    // Takes every finished entry out.
    void clear_finished();

    // The entries as last written (or read), in order.
    std::vector<QueueEntry> entries() const;
    std::size_t waiting() const;

private:
    // The entry `id` in state `from` waits, before every other waiting entry; false when there
    // is no such entry.
    bool bring_forward_locked(const std::string& id, QueueState from);
    // Starts the first waiting entry of `next` (see start_next) and commits it; none when one runs
    // or none waits (nothing is committed then).
    std::optional<QueueEntry> start_next_locked(std::vector<QueueEntry> next,
                                                const std::set<std::string>& later);
    // Marks the running entry `id` of `entries` ended; false when there is none.
    static bool finish_in(std::vector<QueueEntry>& entries, const std::string& id, QueueState outcome);
    // Writes `next` to the file, then makes it the queue's entries: a change that could not be
    // written (it throws) leaves the queue as it was.
    void commit_locked(std::vector<QueueEntry> next);
    static void save_entries(const std::filesystem::path& file, const std::vector<QueueEntry>& entries);

    // Makes `entries_` the list that readers see.
    void publish_locked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<QueueEntry> entries_;
    // A copy of `entries_` for readers, replaced (never changed) after each change.
    mutable std::mutex published_mutex_;
    std::shared_ptr<const std::vector<QueueEntry>> published_;
};

}  // namespace bkf
