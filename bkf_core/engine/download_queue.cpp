/*
 * Keeps the ordered list of downloads and mirrors it to a JSON file, so that the list outlives the
 * program. A change is made on a copy of the list under mutex_; commit_locked then saves the copy,
 * makes it the current list and publishes a read-only snapshot. Readers take the snapshot under
 * published_mutex_ and so do not wait for a file write. Where both locks are needed, mutex_ comes
 * first. One entry runs at a time: starting marks it running, and it must be finished or put back
 * before another can start.
 */
#include "engine/download_queue.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "engine/download_session.h"
#include "engine/steam_fields.h"
#include "storage/settings_file.h"

namespace bkf {

namespace {

// These names are what the queue file holds, read by state_named and written by queue_state_name.
// Changing one makes entries saved under the old name unreadable, and they would be dropped at the
// next start.
constexpr std::array<std::pair<QueueState, std::string_view>, 5> STATE_NAMES{{
    {QueueState::waiting, "waiting"},
    {QueueState::running, "running"},
    {QueueState::completed, "completed"},
    {QueueState::failed, "failed"},
    {QueueState::cancelled, "cancelled"},
}};

std::optional<QueueState> state_named(std::string_view name)
{
    for (const auto& [state, state_name] : STATE_NAMES) {
        if (state_name == name) {
            return state;
        }
    }
    return std::nullopt;
}

// Moves `entry` before every other waiting entry of `entries`.
void move_before_waiting(std::vector<QueueEntry>& entries, std::vector<QueueEntry>::iterator entry)
{
    const auto first_waiting = std::find_if(entries.begin(), entries.end(), [](const QueueEntry& other) {
        return other.state == QueueState::waiting;
    });
    // The caller has already set the entry to waiting, so the search stops at the entry itself at
    // the latest, and then it is first already. Otherwise the rotation shifts the ones between
    // back by one place: completed A, waiting B, waiting C becomes A, C, B when C is moved.
    if (first_waiting < entry) {
        std::rotate(first_waiting, entry, entry + 1);
    }
}

// Completed, failed and cancelled entries are finished: they may be cleared, or replaced when the
// same item is added again.
bool is_finished(QueueState state)
{
    return state != QueueState::waiting && state != QueueState::running;
}

// The details kept with an entry; what is missing or of another type stays empty.
QueuedItemDetails read_details(const nlohmann::ordered_json& item)
{
    QueuedItemDetails details;
    const auto text = [&item](const char* name) {
        const auto found = item.find(name);
        return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    details.title = text("title");
    details.app_id = text("appId");
    details.game = text("game");
    // A negative or fractional size, or one stored as text, is passed over and the field keeps its
    // default.
    if (const auto bytes = item.find("bytes"); bytes != item.end() && bytes->is_number_unsigned()) {
        details.bytes = bytes->get<std::uint64_t>();
    }
    if (!details.app_id.empty() && !is_steam_id(details.app_id)) {
        details.app_id.clear();  // never given to SteamCMD
    }
    return details;
}

// What a queue file holds, and whether anything in it had to be left out.
struct ReadEntries {
    std::vector<QueueEntry> entries;
    bool damaged = false;  // not a queue file, or some entries could not be read
};

// One entry of a queue file; nothing when it has no valid id or no known state. An address that
// does not name the entry's id is replaced by the item's own address, so the item run is always
// the one the id says.
std::optional<QueueEntry> read_entry(const nlohmann::ordered_json& item)
{
    if (!item.is_object()) {
        return std::nullopt;
    }
    QueueEntry entry;
    // An empty id stands for a missing or invalid one and is turned down below, together with an
    // unknown state.
    entry.id = steam_id_member(item, "id");
    const auto text = [&item](const char* name) {
        const auto found = item.find(name);
        return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::optional<QueueState> state = state_named(text("state"));
    if (entry.id.empty() || !state) {
        return std::nullopt;
    }
    entry.state = *state;
    entry.address = text("address");
    if (extract_published_file_id(entry.address) != entry.id) {
        entry.address = workshop_item_url(entry.id);
    }
    if (const auto resumed = item.find("resumed"); resumed != item.end() && resumed->is_boolean()) {
        entry.resumed = resumed->get<bool>();
    }
    entry.details = read_details(item);
    return entry;
}

// The entries of a queue file. A file that is not a queue file gives none, and an entry that
// cannot be read is left out; either way the file counts as damaged.
ReadEntries read_entries(const std::filesystem::path& file)
{
    ReadEntries read;
    std::error_code ec;
    // No file is the normal case of a first start: an empty queue that does not count as damaged.
    // An error while looking is treated the same way.
    if (!std::filesystem::exists(file, ec)) {
        return read;
    }
    const std::optional<nlohmann::ordered_json> stored = load_settings_object(file);
    // Without a stored object the iterator is only a placeholder; the test for that comes first in
    // the condition below, so it is not compared.
    const auto list = stored ? stored->find("entries") : nlohmann::ordered_json::const_iterator();
    if (!stored || list == stored->end() || !list->is_array()) {
        read.damaged = true;
        return read;
    }
    for (const auto& item : *list) {
        std::optional<QueueEntry> entry = read_entry(item);
        // Ids are unique within the queue, and the searches by id rely on it. The first entry of
        // an id wins and a later one marks the file as damaged.
        const bool named_before =
            entry && std::any_of(read.entries.begin(), read.entries.end(),
                                 [&entry](const QueueEntry& kept) { return kept.id == entry->id; });
        if (!entry || named_before) {
            read.damaged = true;
            continue;
        }
        read.entries.push_back(std::move(*entry));
    }
    return read;
}

// Keeps a copy of a damaged queue file beside it (NAME.bad, replacing an older one), as the
// settings files keep theirs, before the queue writes what it could read.
void keep_damaged_file(const std::filesystem::path& file)
{
    // The error is dropped on purpose: a copy that cannot be made must not keep the queue from
    // loading.
    std::error_code ec;
    std::filesystem::copy_file(file, unreadable_settings_path(file),
                               std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace

// Empty texts and a size of zero are left out; read_details gives the same empty values back for
// missing members.
void put_details(nlohmann::ordered_json& item, const QueuedItemDetails& details)
{
    for (const auto& [name, text] : {std::pair{"title", &details.title}, std::pair{"appId", &details.app_id},
                                     std::pair{"game", &details.game}}) {
        if (!text->empty()) {
            item[name] = *text;
        }
    }
    if (details.bytes > 0) {
        item["bytes"] = details.bytes;
    }
}

std::string_view queue_state_name(QueueState state)
{
    for (const auto& [known, name] : STATE_NAMES) {
        if (known == state) {
            return name;
        }
    }
    return "waiting";
}

// Loads the file and settles what an earlier run left behind. The helpers that expect mutex_ are
// called without it, since no other thread can know the object yet.
DownloadQueue::DownloadQueue(std::filesystem::path file) : file_(std::move(file))
{
    ReadEntries read;
    try {
        read = read_entries(file_);
    } catch (const std::exception&) {
        read = {{}, true};  // whatever went wrong, the program starts with an empty queue
    }
    entries_ = std::move(read.entries);
    bool changed = read.damaged;
    if (read.damaged) {
        keep_damaged_file(file_);
    }
    for (QueueEntry& entry : entries_) {
        if (entry.state != QueueState::running) {
            continue;
        }
        // The program died while this entry ran: once more, first in line; twice, it has failed.
        entry.state = entry.resumed ? QueueState::failed : QueueState::waiting;
        // The mark stays when the entry is started again. So a first kill turns running into
        // waiting with the mark set, and a second kill finds the mark and turns running into
        // failed.
        entry.resumed = true;
        changed = true;
    }
    // Interrupted entries go ahead of everything else, finished ones included, and the rest keep
    // their order: completed A, waiting B, interrupted C becomes C, A, B.
    std::stable_partition(entries_.begin(), entries_.end(), [](const QueueEntry& entry) {
        return entry.state == QueueState::waiting && entry.resumed;
    });
    // One of the two branches must run, because entries() reads through the published pointer and
    // would find none. The file is rewritten only when loading changed something.
    if (changed) {
        std::vector<QueueEntry> next = entries_;
        commit_locked(std::move(next));
    } else {
        publish_locked();
    }
}

// Returns how many entries were taken. An item still waiting or running is left as it is, while a
// finished one is removed and queued anew at the end. With 1 completed and 2 waiting, adding 1 and
// 2 gives 2, 1, both waiting, and returns 1.
std::size_t DownloadQueue::add(const std::vector<QueueEntry>& entries)
{
    const std::lock_guard lock(mutex_);
    std::vector<QueueEntry> next = entries_;
    std::size_t added = 0;
    for (const QueueEntry& wanted : entries) {
        if (!is_steam_id(wanted.id)) {
            continue;  // only a Steam id may ever reach SteamCMD's command line
        }
        const auto same = std::find_if(next.begin(), next.end(),
                                       [&wanted](const QueueEntry& entry) { return entry.id == wanted.id; });
        if (same != next.end() && !is_finished(same->state)) {
            continue;
        }
        if (same != next.end()) {
            next.erase(same);
        }
        // The state and the resumed mark of the given entry are not taken over, so a newly added
        // item has its one restart after a kill.
        next.push_back({wanted.id, wanted.address, QueueState::waiting, false, wanted.details});
        // A bad app id costs only that detail; the item itself is still queued.
        if (!is_steam_id(next.back().details.app_id)) {
            next.back().details.app_id.clear();
        }
        ++added;
    }
    if (added > 0) {
        commit_locked(std::move(next));
    }
    return added;
}

std::optional<QueueEntry> DownloadQueue::start_next(const std::set<std::string>& later,
                                                    const std::optional<std::set<std::string>>& only)
{
    const std::lock_guard lock(mutex_);
    std::vector<QueueEntry> next = entries_;
    return start_next_locked(std::move(next), later, only);
}

// Both steps happen under one lock, so no other caller can start an item in between, and a started
// successor is saved together with the outcome in a single write.
std::optional<QueueEntry> DownloadQueue::finish_and_start_next(
    const std::string& id, QueueState outcome, const std::set<std::string>& later,
    const std::optional<std::set<std::string>>& only)
{
    const std::lock_guard lock(mutex_);
    std::vector<QueueEntry> next = entries_;
    const bool finished = finish_in(next, id, outcome);
    // The list is passed as a copy because it is still needed if nothing starts. In that case the
    // outcome has not been saved yet and is committed below.
    if (auto started = start_next_locked(next, later, only)) {
        return started;
    }
    if (finished) {
        commit_locked(std::move(next));
    }
    return std::nullopt;
}

// Marks the next entry as running and returns it; the caller holds mutex_. Entries in `later` are
// only postponed, while `only` shuts out whatever it does not name. With 1 and 2 waiting, `later`
// holding 1 picks 2, and `later` holding both picks 1.
std::optional<QueueEntry> DownloadQueue::start_next_locked(std::vector<QueueEntry> next,
                                                           const std::set<std::string>& later,
                                                           const std::optional<std::set<std::string>>& only)
{
    const bool one_runs = std::any_of(
        next.begin(), next.end(), [](const QueueEntry& entry) { return entry.state == QueueState::running; });
    if (one_runs) {
        return std::nullopt;
    }
    const auto may_start = [&only](const QueueEntry& entry) {
        return entry.state == QueueState::waiting && (!only || only->contains(entry.id));
    };
    auto first = std::find_if(next.begin(), next.end(), [&later, &may_start](const QueueEntry& entry) {
        return may_start(entry) && !later.contains(entry.id);
    });
    if (first == next.end()) {
        // Nothing but postponed entries is left, so the first of those has its turn.
        first = std::find_if(next.begin(), next.end(), may_start);
    }
    if (first == next.end()) {
        return std::nullopt;
    }
    first->state = QueueState::running;
    // Copied before the commit, which moves the list away and leaves `first` unusable.
    QueueEntry started = *first;
    // Written before the item starts: a kill from here on finds it running.
    commit_locked(std::move(next));
    return started;
}

// Only a running entry can finish, so a report for one that was put back or removed changes
// nothing. An outcome that is not a final state becomes failed; left as running, the entry would
// block each later start.
bool DownloadQueue::finish_in(std::vector<QueueEntry>& entries, const std::string& id, QueueState outcome)
{
    for (QueueEntry& entry : entries) {
        if (entry.id == id && entry.state == QueueState::running) {
            entry.state = is_finished(outcome) ? outcome : QueueState::failed;
            return true;
        }
    }
    return false;
}

void DownloadQueue::finish(const std::string& id, QueueState outcome)
{
    const std::lock_guard lock(mutex_);
    std::vector<QueueEntry> next = entries_;
    if (finish_in(next, id, outcome)) {
        commit_locked(std::move(next));
    }
}

// Returns a running entry to the front of the waiting ones. The resumed mark is untouched, so this
// does not use up its restart after a kill. An entry that is not running is left alone.
void DownloadQueue::put_back(const std::string& id)
{
    const std::lock_guard lock(mutex_);
    bring_forward_locked(id, QueueState::running);
}

// False means that the id is not in the queue or that its entry is running; a running one has to
// end first.
bool DownloadQueue::remove(const std::string& id)
{
    const std::lock_guard lock(mutex_);
    std::vector<QueueEntry> next = entries_;
    const auto found =
        std::find_if(next.begin(), next.end(), [&id](const QueueEntry& entry) { return entry.id == id; });
    if (found == next.end() || found->state == QueueState::running) {
        return false;
    }
    next.erase(found);
    commit_locked(std::move(next));
    return true;
}

// The ids come back in the order of the queue, not in the order asked. Running entries stay and
// are missing from the answer, so the caller can tell which were refused.
std::vector<std::string> DownloadQueue::remove(const std::vector<std::string>& ids)
{
    const std::set<std::string> asked(ids.begin(), ids.end());
    const std::lock_guard lock(mutex_);
    std::vector<QueueEntry> next;
    std::vector<std::string> removed;
    for (const QueueEntry& entry : entries_) {
        if (entry.state != QueueState::running && asked.contains(entry.id)) {
            removed.push_back(entry.id);
        } else {
            next.push_back(entry);
        }
    }
    if (!removed.empty()) {
        commit_locked(std::move(next));
    }
    return removed;
}

// Works on waiting entries alone; a running, finished or unknown id gives false. An entry that is
// already first gives true.
bool DownloadQueue::move_to_front(const std::string& id)
{
    const std::lock_guard lock(mutex_);
    return bring_forward_locked(id, QueueState::waiting);
}

// Shared by put_back and move_to_front, which differ in the state they accept. The caller holds
// mutex_.
bool DownloadQueue::bring_forward_locked(const std::string& id, QueueState from)
{
    std::vector<QueueEntry> next = entries_;
    const auto found = std::find_if(next.begin(), next.end(), [&id, from](const QueueEntry& entry) {
        return entry.id == id && entry.state == from;
    });
    if (found == next.end()) {
        return false;
    }
    // Set before the move, which counts on the entry itself being a waiting one.
    found->state = QueueState::waiting;
    move_before_waiting(next, found);
    commit_locked(std::move(next));
    return true;
}

void DownloadQueue::clear_finished()
{
    const std::lock_guard lock(mutex_);
    std::vector<QueueEntry> next = entries_;
    const auto removed =
        std::erase_if(next, [](const QueueEntry& entry) { return is_finished(entry.state); });
    if (removed > 0) {
        commit_locked(std::move(next));
    }
}

// Only the pointer is copied under the lock. The list behind it does not change, and the shared
// pointer keeps it alive if a commit publishes a new one while it is being copied.
std::vector<QueueEntry> DownloadQueue::entries() const
{
    std::shared_ptr<const std::vector<QueueEntry>> published;
    {
        const std::lock_guard lock(published_mutex_);
        published = published_;
    }
    return *published;
}

std::size_t DownloadQueue::waiting() const
{
    const std::vector<QueueEntry> now = entries();
    return static_cast<std::size_t>(std::count_if(
        now.begin(), now.end(), [](const QueueEntry& entry) { return entry.state == QueueState::waiting; }));
}

// Every change ends here, with mutex_ held once the queue is in use. The new list takes effect
// even when the file cannot be written.
void DownloadQueue::commit_locked(std::vector<QueueEntry> next)
{
    try {
        save_entries(file_, next);
        file_behind_ = false;
    } catch (const std::exception& error) {
        // The queue carries on in memory; the next write that succeeds brings the file up to date.
        if (!file_behind_) {
            // Only the first failure in a row is noted: after failure, failure, success, failure,
            // the first and the last are. The message has the readers' lock because
            // take_write_error does not take mutex_.
            const std::lock_guard lock(published_mutex_);
            unreported_error_ = error.what();
        }
        file_behind_ = true;
    }
    entries_ = std::move(next);
    publish_locked();
}

// Hands out a noted error once; the next call gives nothing until another is noted.
std::optional<std::string> DownloadQueue::take_write_error()
{
    const std::lock_guard lock(published_mutex_);
    std::optional<std::string> error = std::move(unreported_error_);
    // Moving from an optional leaves it holding an emptied text, so it has to be reset to count as
    // no error.
    unreported_error_.reset();
    return error;
}

// The copy is made before the readers' lock is taken, so they wait for no more than the exchange
// of a pointer.
void DownloadQueue::publish_locked()
{
    auto published = std::make_shared<const std::vector<QueueEntry>>(entries_);
    const std::lock_guard lock(published_mutex_);
    published_ = std::move(published);
}

void DownloadQueue::save_entries(const std::filesystem::path& file, const std::vector<QueueEntry>& entries)
{
    // Created as an array from the start, so that an empty queue is saved as an empty list. A null
    // here would be read back as a damaged file.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QueueEntry& entry : entries) {
        nlohmann::ordered_json item{{"id", entry.id},
                                    {"address", entry.address},
                                    {"state", queue_state_name(entry.state)},
                                    {"resumed", entry.resumed}};
        put_details(item, entry.details);
        list.push_back(std::move(item));
    }
    save_settings_object(file, {{"version", 1}, {"entries", std::move(list)}});
}

}  // namespace bkf
