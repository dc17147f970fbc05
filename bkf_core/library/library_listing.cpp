/*
 * Turns the saved index and the folders on disk into one sorted list of game entries.
 * Reconciliation comes first: it cleans up indexed folders that lie below an output root, drops
 * what no longer holds content and leaves the counts it measured in the map the caller passes. The
 * listing then stores the index's games in an EntryList and scans the output roots in order, where
 * a found folder with items either merges into an entry already stored or becomes a new one. Both
 * halves look counts up by path_compare_key of the normalised path, so another form of key would
 * miss them.
 */
#include "library/library_listing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "library/folder_cleanup.h"
#include "library/folder_markers.h"
#include "library/json_fields.h"
#include "library/library_index.h"
#include "library/normalised_path.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

bool exists_following_links(const fs::path& path)
{
    // An error counts as "not there" instead of throwing, and so does a link whose target is gone.
    std::error_code ec;
    return fs::exists(path, ec);
}

// The entries while the list is built, each with its name key, and lookups by identity, app id
// and name key that always answer the first entry in list order.
class EntryList {
public:
    struct Building {
        GameEntry entry;
        std::string name_key;
    };

    // Stores the entry under its identity (app id, or name key without one); an entry with the
    // same identity is replaced in its place.
    void store(GameEntry entry, std::string name_key)
    {
        // The prefixes keep the two kinds of identity apart: app id 42 gives "app:42", while a
        // game without an id whose name key is 42 gives "name:42".
        const std::string identity = entry.app_id.empty() ? "name:" + name_key : "app:" + entry.app_id;
        // The size of the list is the position a new entry will take. When the identity is already
        // known, emplace changes nothing and `it` holds the old position.
        const auto [it, inserted] = by_identity_.emplace(identity, list_.size());
        if (inserted) {
            list_.push_back({std::move(entry), std::move(name_key)});
            index_last();
        } else {
            list_[it->second] = {std::move(entry), std::move(name_key)};
            // The replaced entry may have had another name key, and a later entry may share the
            // old one. If entries 0 and 2 had the same name key and entry 0 is now renamed, the
            // key must lead to 2, which only a full pass over the list finds out.
            rebuild_lookups();
        }
    }

    // The first entry with the app id (when not empty) or the name key.
    Building* find(const std::string& app_id, const std::string& name_key)
    {
        // One past the last position stands for "not found", which also lets the smaller of two
        // matches win without a special case.
        std::size_t best = list_.size();
        if (!app_id.empty()) {
            if (const auto it = by_app_id_.find(app_id); it != by_app_id_.end()) {
                best = it->second;
            }
        }
        if (const auto it = by_name_key_.find(name_key); it != by_name_key_.end()) {
            // App id and name key can lead to different entries; the earlier one wins. With the
            // app id at position 4 and the name key at 1, the answer is entry 1.
            best = std::min(best, it->second);
        }
        // The pointer goes into the vector, so it must not be used after the next store, which may
        // move the entries to new memory.
        return best < list_.size() ? &list_[best] : nullptr;
    }

    // Gives an entry that had no app id the given one.
    void fill_app_id(Building& building, const std::string& app_id)
    {
        building.entry.app_id = app_id;
        // The position comes from pointer arithmetic, so `building` must be an element of this
        // list, as find returns it, and not a copy.
        note(by_app_id_, app_id, static_cast<std::size_t>(&building - list_.data()));
    }

    std::vector<Building>& list() { return list_; }

private:
    static void note(std::unordered_map<std::string, std::size_t>& map, const std::string& key,
                     std::size_t at)
    {
        const auto [it, inserted] = map.emplace(key, at);
        // Positions do not arrive in rising order when fill_app_id calls this: if an id is noted
        // at 3 and entry 1 is then given the same id, the lookup must move back to 1.
        if (!inserted && at < it->second) {
            it->second = at;
        }
    }
    void index_last()
    {
        const std::size_t at = list_.size() - 1;
        if (!list_[at].entry.app_id.empty()) {
            note(by_app_id_, list_[at].entry.app_id, at);
        }
        note(by_name_key_, list_[at].name_key, at);
    }
    void rebuild_lookups()
    {
        by_app_id_.clear();
        by_name_key_.clear();
        for (std::size_t at = 0; at < list_.size(); ++at) {
            if (!list_[at].entry.app_id.empty()) {
                note(by_app_id_, list_[at].entry.app_id, at);
            }
            note(by_name_key_, list_[at].name_key, at);
        }
    }

    // Entries are appended or replaced in place, never removed or reordered, so the positions held
    // by the three maps stay right.
    std::vector<Building> list_;
    std::unordered_map<std::string, std::size_t> by_identity_;
    std::unordered_map<std::string, std::size_t> by_app_id_;
    std::unordered_map<std::string, std::size_t> by_name_key_;
};

// True when the game folder lies below one of the roots.
bool inside_a_root(const fs::path& game_folder, const std::vector<fs::path>& roots)
{
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return path_is_inside(game_folder, root); });
}

// True when an index item's folderName names a folder directly in its game folder.
bool is_plain_folder_name(const std::string& folder_name)
{
    const fs::path name = path_from_utf8(folder_name);
    // "a/b" fails because it has a parent path, "a/" because it has no file name, and an absolute
    // path because it has a root. What passes is a single name, which cannot lead out of the game
    // folder by its spelling.
    return !folder_name.empty() && name.has_filename() && !name.has_root_path() && !name.has_parent_path() &&
           name != "." && name != "..";
}

std::vector<fs::path> output_roots(const fs::path& public_output_root, const GameRoutes& game_routes,
                                   PathNormaliser& normaliser)
{
    std::vector<std::pair<std::string, fs::path>> roots;
    std::unordered_map<std::string, bool> seen;
    auto add = [&](const std::optional<fs::path>& root) {
        // Roots are told apart by their comparison key, and the first spelling wins. The default
        // root is added before the routes, so a route to the same folder adds nothing.
        if (root && seen.emplace(path_compare_key(*root), true).second) {
            roots.emplace_back(to_lower(path_to_utf8(*root)), *root);
        }
    };
    add(normaliser.try_normalise(path_to_utf8(public_output_root)));
    for (const auto& [key, route] : game_routes.entries()) {
        add(normaliser.try_normalise(route.root_path));
    }
    // This order is also the order in which the listing scans the roots, so it decides which of
    // two folders of the same game is met first. Roots with equal lower-cased text keep the order
    // they were added in.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> result;
    result.reserve(roots.size());
    for (auto& [text, root] : roots) {
        result.push_back(std::move(root));
    }
    return result;
}

void add_indexed_games(EntryList& entries, const ordered_json& library_index, const fs::path& default_root,
                       const std::vector<fs::path>& roots, const FoldersInUse& in_use,
                       GameFolderCounts& counts, PathNormaliser& normaliser)
{
    const auto games = library_index.find("games");
    if (games == library_index.end() || !games->is_object()) {
        return;
    }
    for (const auto& [key, record] : games->items()) {
        if (!record.is_object()) {
            continue;
        }
        const std::string app_id = json_member_text(record, "appId");
        const std::string app_name = json_member_text(record, "appName");
        const std::string root_text = json_member_text(record, "rootPath");
        const std::string folder_text = json_member_text(record, "gameFolderPath");
        if (folder_text.empty()) {
            continue;
        }
        const auto game_folder = normaliser.try_normalise(folder_text);
        // Must stay ahead of the count below, since counting an indexed folder also cleans it up
        // and may not touch anything outside the output roots.
        if (!game_folder || !inside_a_root(*game_folder, roots)) {
            continue;
        }
        const std::string folder_key = path_compare_key(*game_folder);
        const auto known = counts.find(folder_key);
        const int count = known != counts.end() ? known->second : _count_child_items(*game_folder, in_use);
        // A count of zero is kept as well, so the scan later skips the empty folder without
        // walking it again.
        counts[folder_key] = count;
        if (count == 0) {
            continue;
        }
        fs::path root = default_root;
        if (!root_text.empty()) {
            // A root that cannot be normalised now is still shown as the index has it; the game is
            // not dropped for it, as its folder has already passed.
            root = normaliser.try_normalise(root_text).value_or(path_from_utf8(root_text));
        }
        GameEntry entry;
        entry.game_key = _library_game_key(app_id, app_name);
        entry.app_id = app_id;
        entry.app_name = app_name.empty() ? path_to_utf8(game_folder->filename()) : app_name;
        entry.root_path = path_to_utf8(root);
        entry.game_folder_path = path_to_utf8(*game_folder);
        entry.items = count;
        entry.configured = true;
        // Taken before the entry is moved into the list; inside the call, the name could already
        // have been moved away.
        std::string name_key = normalise_game_name(entry.app_name);
        // Two records with the same app id end as one entry: the later record replaces the earlier
        // one but keeps its place in the list.
        entries.store(std::move(entry), std::move(name_key));
    }
}

// The root is one of the normalised output roots.
void scan_root(EntryList& entries, const fs::path& root, const GameFolderCounts& counts,
               PathNormaliser& normaliser)
{
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) {
        return;
    }
    // The listing is read to its end before any folder is looked at. If it fails part way, this
    // root adds nothing, rather than an arbitrary part of its games.
    std::vector<fs::directory_entry> folders;
    for (const fs::directory_iterator end; it != end;) {
        folders.push_back(*it);
        it.increment(ec);
        if (ec) {
            return;
        }
    }
    for (const fs::directory_entry& folder : folders) {
        const std::string folder_name = path_to_utf8(folder.path().filename());
        std::error_code dir_ec;
        if (is_internal_output_folder_name(folder_name) || !folder.is_directory(dir_ec)) {
            continue;
        }
        // A linked folder gets the path of its target here, the same form the index's folders
        // have, so its count and its entry are recognised. If that fails, the path as listed has
        // to do.
        const fs::path normalised = normaliser.try_normalise_listed(folder).value_or(folder.path());
        const auto known = counts.find(path_compare_key(normalised));
        // A folder without a known count may belong to no record, so it is only counted and not
        // cleaned up.
        const int count = known != counts.end() ? known->second : count_child_items_read_only(folder.path());
        if (count == 0) {
            continue;
        }
        const GameFolderMetadata marker = _read_game_folder_metadata(folder.path());
        const std::string app_name = marker.app_name.empty() ? folder_name : marker.app_name;
        const std::string name_key = normalise_game_name(app_name);
        const std::string folder_text = path_to_utf8(normalised);

        if (EntryList::Building* existing = entries.find(marker.app_id, name_key)) {
            GameEntry& entry = existing->entry;
            // The folder the scan just found needs no second look.
            if (entry.game_folder_path == folder_text ||
                exists_following_links(path_from_utf8(entry.game_folder_path))) {
                // The counts of two folders of one game are not added up: an entry with 12 items
                // that meets a second folder with 5 stays at 12.
                entry.items = std::max<std::int64_t>(entry.items, count);
            } else {
                // The entry's own folder has gone, so path and count are taken together from the
                // folder just found; the old count described the missing one.
                entry.game_folder_path = folder_text;
                entry.items = count;
            }
            if (entry.app_id.empty() && !marker.app_id.empty()) {
                // Goes through the list rather than setting the field, so that a later folder with
                // this app id but another name still finds this entry.
                entries.fill_app_id(*existing, marker.app_id);
            }
            if (entry.app_name.empty()) {
                entry.app_name = app_name;
            }
            continue;
        }
        GameEntry entry;
        entry.game_key = _library_game_key(marker.app_id, app_name);
        entry.app_id = marker.app_id;
        entry.app_name = app_name;
        entry.root_path = path_to_utf8(root);
        entry.game_folder_path = folder_text;
        entry.items = count;
        // A folder found only by the scan counts as configured when its marker gave an app id or a
        // name; a bare folder does not.
        entry.configured = !marker.app_id.empty() || !marker.app_name.empty();
        entries.store(std::move(entry), name_key);
    }
}

// Whether an indexed item's folder holds content: only a plain name of a folder directly in the
// game folder, which the game folder's clean-up just checked. A missing folder holds no content,
// so this covers its existence too.
bool item_holds_content(const std::string& folder_name, const std::vector<std::string>& content_folders)
{
    return is_plain_folder_name(folder_name) &&
           std::find(content_folders.begin(), content_folders.end(), folder_name) != content_folders.end();
}

// Reconciles the index in memory only; returns whether it changed.
bool reconcile(ordered_json& library_index, const std::optional<std::vector<fs::path>>& roots,
               const FoldersInUse& in_use, GameFolderCounts* counts, PathNormaliser& normaliser)
{
    if (!library_index.is_object()) {
        library_index = empty_library_index();
    }
    ordered_json& games = library_index["games"];
    if (!games.is_object()) {
        games = ordered_json::object();
    }
    // The keys are copied because records are erased in the loop below. An ordered_json object
    // keeps its members in a vector, so erasing during iteration would invalidate the iterators.
    std::vector<std::string> keys;
    for (const auto& [key, record] : games.items()) {
        keys.push_back(key);
    }
    bool changed = false;
    for (const std::string& key : keys) {
        // The reference dies with any erase from `games`, which shifts the records behind it; that
        // is why each branch that erases goes straight to the next key.
        ordered_json& record = games[key];
        if (!record.is_object()) {
            games.erase(key);
            changed = true;
            continue;
        }
        const std::string folder_text = json_member_text(record, "gameFolderPath");
        std::optional<fs::path> game_folder;
        int count = 0;
        std::vector<std::string> content_folders;
        if (!folder_text.empty()) {
            game_folder = normaliser.try_normalise(folder_text);
            if (!game_folder) {
                continue;  // cannot tell now; the record stays as it is
            }
            if (roots && !inside_a_root(*game_folder, *roots)) {
                games.erase(key);  // never cleaned up where it points
                changed = true;
                continue;
            }
            // One walk gives both the number of items and the names of the folders with content,
            // against which the item records are checked below.
            count = cleanup_game_folder_items(*game_folder, in_use, &content_folders);
            if (counts != nullptr) {
                (*counts)[path_compare_key(*game_folder)] = count;
            }
        }
        // Also reached by a record without a folder path, whose count is still the initial 0.
        if (count == 0) {
            games.erase(key);
            changed = true;
            continue;
        }
        auto items = record.find("items");
        if (items == record.end() || !items->is_object()) {
            continue;
        }
        // Survivors go into a new map in their old order. If items 1, 2 and 3 are recorded and the
        // folder of 2 is gone, the record ends with 1 and 3 and the index counts as changed.
        ordered_json kept = ordered_json::object();
        for (const auto& [item_key, item] : items->items()) {
            // An item that is no object gets an empty folder name, which the plain name test
            // refuses, so it is dropped like one whose folder is gone.
            const std::string folder_name = item.is_object() ? json_member_text(item, "folderName") : "";
            if (!item_holds_content(folder_name, content_folders)) {
                changed = true;
                continue;
            }
            kept[item_key] = _clean_library_item(item);
        }
        *items = std::move(kept);
    }
    return changed;
}

}  // namespace

std::vector<fs::path> library_output_roots(const fs::path& public_output_root, const GameRoutes& game_routes)
{
    PathNormaliser normaliser;
    return output_roots(public_output_root, game_routes, normaliser);
}

bool _reconcile_library_index_locked(ordered_json& library_index, const fs::path& writable_root,
                                     const fs::path& public_output_root, const GameRoutes& game_routes,
                                     const FoldersInUse& in_use, GameFolderCounts* counts)
{
    const bool changed =
        reconcile_library_index(library_index, public_output_root, game_routes, in_use, counts);
    // The index in memory is already reconciled here, so a failed write leaves it ahead of the
    // file.
    if (changed) {
        _write_library_index_locked(library_index, writable_root);
    }
    return changed;
}

bool reconcile_library_index(ordered_json& library_index, const fs::path& public_output_root,
                             const GameRoutes& game_routes, const FoldersInUse& in_use,
                             GameFolderCounts* counts)
{
    // One normaliser serves the roots and the games, so a root resolved once need not be resolved
    // again for each game folder below it.
    PathNormaliser normaliser;
    return reconcile(library_index, output_roots(public_output_root, game_routes, normaliser), in_use, counts,
                     normaliser);
}

std::vector<GameEntry> list_game_entries(const fs::path& public_output_root, const GameRoutes& game_routes,
                                         const ordered_json& library_index, const FoldersInUse& in_use,
                                         GameFolderCounts* counts)
{
    GameFolderCounts own_counts;
    GameFolderCounts& known = counts != nullptr ? *counts : own_counts;
    PathNormaliser normaliser;
    const fs::path default_root =
        normaliser.try_normalise(path_to_utf8(public_output_root)).value_or(public_output_root);
    const std::vector<fs::path> roots = output_roots(public_output_root, game_routes, normaliser);
    EntryList entries;
    // The index goes first so that its entries take the front places; the scan then merges its
    // folders into them instead of the other way round.
    add_indexed_games(entries, library_index, default_root, roots, in_use, known, normaliser);
    for (const fs::path& root : roots) {
        scan_root(entries, root, known, normaliser);
    }
    std::vector<std::pair<std::string, GameEntry>> sorted;
    sorted.reserve(entries.list().size());
    for (auto& building : entries.list()) {
        // The lower-cased name is complete before the pair's constructor moves the entry, so the
        // sort key is never made from an emptied name.
        sorted.emplace_back(to_lower(building.entry.app_name), std::move(building.entry));
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GameEntry> result;
    result.reserve(sorted.size());
    for (auto& [name, entry] : sorted) {
        result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace bkf
