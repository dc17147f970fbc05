// The items waiting for SteamCMD, one after another: kept in a settings file that is rewritten
// (atomically) at every change, so that a crash or a kill never loses an entry and never runs a
// finished one again. An entry that was running when the program died runs again when the queue is
// next opened, once: if the program dies during that second run too, the entry ends as failed
// rather than taking the program down at every start.
//
// A queue file that cannot be read, or some of whose entries cannot (an id that is no Steam id, a
// state it does not know, members of other types), is kept aside as NAME.bad; the queue opens with
// the entries it could read, so one bad entry costs only itself.
//
// Callers: any thread; the queue has a lock of its own, held while it changes its entries and
// writes its file. A change whose file cannot be written is made all the same (the queue carries
// on in memory, and the next write that succeeds brings the file up to date); the first failed
// write's error is kept until take_write_error takes it, so that it is reported once. No call
// throws for a write. Reading the entries never waits for a write: it takes the last list
// written, under a lock of its own that is held only to copy a pointer.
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
    // puts back an entry that was running. Never throws.
    explicit DownloadQueue(std::filesystem::path file);

    // Adds the ids not already waiting or running, at the end in the order given; the number
    // added. A finished entry of the same id is asked again. An id that is no Steam id
    // (is_steam_id) is left out, and so is an app id that is none.
    std::size_t add(const std::vector<QueueEntry>& entries);
    // The first waiting entry, now running; none while one runs or none waits. The ids in `later`
    // come after every other waiting entry; with `only`, the entries it does not hold wait on.
    std::optional<QueueEntry> start_next(const std::set<std::string>& later = {},
                                         const std::optional<std::set<std::string>>& only = std::nullopt);
    // The running entry `id` has ended so.
    void finish(const std::string& id, QueueState outcome);
    // finish, then start_next, with one write of the file (a queue that moves on from item to item
    // writes once per item, and no kill can fall between the two).
    std::optional<QueueEntry> finish_and_start_next(
        const std::string& id, QueueState outcome, const std::set<std::string>& later = {},
        const std::optional<std::set<std::string>>& only = std::nullopt);
    // The running entry `id` did not run after all (the program closes, or something else
    // started first): it waits again, first in line.
    void put_back(const std::string& id);
    // Takes a waiting or finished entry out; false for the running one or an unknown id.
    bool remove(const std::string& id);
    // Takes out each of `ids` that waits or has finished, in one write of the file (a run of many
    // items tidies up after itself without writing the file once per item); the ids taken out.
    std::vector<std::string> remove(const std::vector<std::string>& ids);
    // Moves a waiting entry before every other waiting one; false when `id` does not wait.
    bool move_to_front(const std::string& id);
    // Takes every finished entry out.
    void clear_finished();

    // The entries as last written (or read), in order.
    std::vector<QueueEntry> entries() const;
    std::size_t waiting() const;
    // The error of a write of the file that failed since the last call (once per run of failed
    // writes: after a write that succeeds, the next failure is reported again); none otherwise.
    std::optional<std::string> take_write_error();

private:
    // The entry `id` in state `from` waits, before every other waiting entry; false when there
    // is no such entry.
    bool bring_forward_locked(const std::string& id, QueueState from);
    // Starts the first waiting entry of `next` (see start_next) and commits it; none when one runs
    // or none waits (nothing is committed then).
    std::optional<QueueEntry> start_next_locked(std::vector<QueueEntry> next,
                                                const std::set<std::string>& later,
                                                const std::optional<std::set<std::string>>& only);
    // Marks the running entry `id` of `entries` ended; false when there is none.
    static bool finish_in(std::vector<QueueEntry>& entries, const std::string& id, QueueState outcome);
    // Makes `next` the queue's entries and writes it to the file; a write that fails is kept for
    // take_write_error.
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
    // The file is older than the entries (under `mutex_`); the error not yet taken (under
    // `published_mutex_`).
    bool file_behind_ = false;
    std::optional<std::string> unreported_error_;
};

}  // namespace bkf
