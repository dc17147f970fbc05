#include "library/folder_cleanup.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "library/folder_markers.h"
#include "platform/folder_identity.h"
#include "platform/links.h"
#include "storage/file_ops.h"
#include "storage/settings_file.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Unicode full case folding; for ASCII text that is lower-casing A to Z, done here without
// decoding because the walks below fold every file name they meet.
std::string fold_name(std::string_view name)
{
    if (!is_ascii(name)) {
        return casefold(name);
    }
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

std::string file_name_of(const fs::path& path)
{
    fs::path normal = path;
    if (!normal.has_filename()) {
        normal = normal.parent_path();
    }
    return path_to_utf8(normal.filename());
}

// An entry of a folder's listing: its name and its own kind (a link not followed), as the listing
// tells them. Its path is built only where it is needed.
struct Listed {
    fs::path name;
    platform::ListedKind own;
};

// The folder's entries, or nullopt when it cannot be listed.
std::optional<std::vector<Listed>> list_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<Listed> entries;
    for (const fs::directory_iterator end; it != end;) {
        entries.push_back({it->path().filename(), platform::listed_entry_kind(*it)});
        it.increment(ec);
        if (ec) {
            return std::nullopt;
        }
    }
    return entries;
}

enum class EntryKind { Folder, LinkedFolder, Other };

// What an entry listed in the folder is, following links. The listing already tells plain folders
// and files apart; only links, junctions and entries of other kinds cost a look at their target.
EntryKind kind_of(const fs::path& folder, const Listed& entry)
{
    switch (entry.own) {
        case platform::ListedKind::folder:
            return EntryKind::Folder;
        case platform::ListedKind::file:
            return EntryKind::Other;
        case platform::ListedKind::other:
            break;
    }
    std::error_code ec;
    return fs::is_directory(folder / entry.name, ec) ? EntryKind::LinkedFolder : EntryKind::Other;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_lower_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

// ".bkf-download-FILEID-XXXXXXXX" and ".bkf-old-FILEID-XXXXXXXX" (a folded name): what the direct
// download leaves in a game folder when it is stopped before it put its file in place.
bool is_direct_download_scratch(std::string_view folded)
{
    for (const std::string_view prefix :
         {std::string_view(".bkf-download-"), std::string_view(".bkf-old-")}) {
        if (folded.substr(0, prefix.size()) != prefix) {
            continue;
        }
        const std::string_view rest = folded.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos) {
            return false;
        }
        const std::string_view file_id = rest.substr(0, dash);
        const std::string_view suffix = rest.substr(dash + 1);
        return std::all_of(file_id.begin(), file_id.end(), is_digit) && suffix.size() == 8 &&
               std::all_of(suffix.begin(), suffix.end(), is_lower_hex_digit);
    }
    return false;
}

bool is_ignorable_entry(const Listed& entry)
{
    return is_ignorable_file_name(path_to_utf8(entry.name));
}

// True when the folder, listed afresh, holds a folder or a file that is not ignorable, or cannot be
// listed.
bool holds_anything_but_ignorable_files(const fs::path& folder)
{
    const auto left = list_folder(folder);
    return !left || std::any_of(left->begin(), left->end(), [&](const Listed& entry) {
        return kind_of(folder, entry) != EntryKind::Other || !is_ignorable_entry(entry);
    });
}

void delete_file_quietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

void remove_folder_quietly(const fs::path& path)
{
    try {
        remove_path_safe(path);
    } catch (const std::exception&) {
    }
}

// One walk below a folder: the folders it is inside (their identities looked up only when a link
// asks whether it leads back to one of them) and the folders it must not change.
class Walk {
public:
    explicit Walk(const FoldersInUse& in_use) : in_use_(in_use) {}

    // The top of a walk: anything at all may be at the path.
    bool prune_path(const fs::path& path, bool remove_root)
    {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (!fs::exists(status)) {
            return false;
        }
        if (!fs::is_directory(status)) {
            if (is_ignorable_file_name(file_name_of(path))) {
                delete_file_quietly(path);
                return false;
            }
            return true;
        }
        return prune_folder(path, remove_root, platform::is_link(path));
    }

    bool content_path(const fs::path& path)
    {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (!fs::exists(status)) {
            return false;
        }
        if (!fs::is_directory(status)) {
            return !is_ignorable_file_name(file_name_of(path));
        }
        return content_folder(path, false);
    }

    // Item counts of a game folder's listing, the game folder being the top of the walk.
    int prune_children(const fs::path& game_folder, const std::vector<Listed>& entries,
                       std::vector<std::string>* content_folders)
    {
        Entered entered(*this, game_folder, std::nullopt);
        int count = 0;
        for (const Listed& entry : entries) {
            const EntryKind kind = kind_of(game_folder, entry);
            if (kind != EntryKind::Other &&
                prune_folder(game_folder / entry.name, true, kind == EntryKind::LinkedFolder)) {
                ++count;
                if (content_folders != nullptr) {
                    content_folders->push_back(path_to_utf8(entry.name));
                }
            }
        }
        return count;
    }

    int count_children(const fs::path& game_folder, const std::vector<Listed>& entries)
    {
        Entered entered(*this, game_folder, std::nullopt);
        int count = 0;
        for (const Listed& entry : entries) {
            const EntryKind kind = kind_of(game_folder, entry);
            if (kind != EntryKind::Other &&
                content_folder(game_folder / entry.name, kind == EntryKind::LinkedFolder)) {
                ++count;
            }
        }
        return count;
    }

private:
    // The folder's path lives in the frame that entered it, which outlasts its Entered.
    struct Ancestor {
        const fs::path* path;
        std::optional<std::string> identity;
        bool looked_up = false;
    };

    class Entered {
    public:
        Entered(Walk& walk, const fs::path& folder, std::optional<std::string> identity) : walk_(walk)
        {
            const bool known = identity.has_value();
            walk_.ancestors_.push_back({&folder, std::move(identity), known});
        }
        ~Entered() { walk_.ancestors_.pop_back(); }
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        Walk& walk_;
    };

    // True when a folder reached through a link cannot be reached or is one of the folders the
    // walk is inside; sets its identity.
    bool loops_back(const fs::path& folder, std::optional<std::string>& identity)
    {
        identity = platform::folder_identity(folder);
        if (!identity) {
            return true;
        }
        for (Ancestor& ancestor : ancestors_) {
            if (!ancestor.looked_up) {
                ancestor.identity = platform::folder_identity(*ancestor.path);
                ancestor.looked_up = true;
            }
            if (ancestor.identity == identity) {
                return true;
            }
        }
        return false;
    }

    bool in_use(const fs::path& folder, std::optional<std::string>& identity)
    {
        if (in_use_.empty()) {
            return false;
        }
        if (!identity) {
            identity = platform::folder_identity(folder);
        }
        return in_use_.contains(folder, identity);
    }

    bool prune_folder(const fs::path& folder, bool remove_root, bool through_link)
    {
        if (through_link) {
            return prune_link(folder, remove_root);
        }
        std::optional<std::string> identity;
        if (in_use(folder, identity)) {
            return content_inside(folder, identity);
        }
        const auto entries = list_folder(folder);
        if (!entries) {
            return true;
        }
        bool content = false;
        std::vector<const fs::path*> ignorable;
        {
            Entered entered(*this, folder, identity);
            for (const Listed& entry : *entries) {
                const EntryKind kind = kind_of(folder, entry);
                if (kind != EntryKind::Other) {
                    if (prune_folder(folder / entry.name, true, kind == EntryKind::LinkedFolder)) {
                        content = true;
                    }
                } else if (content) {
                    continue;  // the folder stays, and its files with it
                } else if (is_ignorable_entry(entry)) {
                    ignorable.push_back(&entry.name);
                } else {
                    content = true;
                }
            }
        }
        if (content) {
            return true;
        }
        for (const fs::path* name : ignorable) {
            delete_file_quietly(folder / *name);
        }
        if (!remove_root) {
            return false;
        }
        const auto left = list_folder(folder);
        if (!left || !left->empty()) {
            return true;
        }
        remove_folder_quietly(folder);
        return false;
    }

    // Nothing behind a link is changed: what it leads to is only looked at, by the content rule.
    // When that holds no content, the link itself goes (never what it leads to); a link that leads
    // back into the walk, or cannot be followed, counts as content and stays.
    bool prune_link(const fs::path& link, bool remove_root)
    {
        if (content_folder(link, true)) {
            return true;
        }
        std::optional<std::string> identity;
        if (remove_root && !in_use(link, identity)) {
            remove_folder_quietly(link);
        }
        return false;
    }

    bool content_folder(const fs::path& folder, bool through_link)
    {
        std::optional<std::string> identity;
        if (through_link && loops_back(folder, identity)) {
            return true;
        }
        return content_inside(folder, identity);
    }

    bool content_inside(const fs::path& folder, const std::optional<std::string>& identity)
    {
        const auto entries = list_folder(folder);
        if (!entries) {
            return true;
        }
        Entered entered(*this, folder, identity);
        for (const Listed& entry : *entries) {
            const EntryKind kind = kind_of(folder, entry);
            if (kind != EntryKind::Other) {
                if (content_folder(folder / entry.name, kind == EntryKind::LinkedFolder)) {
                    return true;
                }
            } else if (!is_ignorable_entry(entry)) {
                return true;
            }
        }
        return false;
    }

    const FoldersInUse& in_use_;
    std::vector<Ancestor> ancestors_;
};

}  // namespace

bool is_ignorable_file_name(std::string_view file_name)
{
    const std::string folded = fold_name(file_name);
    return std::find(IGNORABLE_EMPTY_MARKERS.begin(), IGNORABLE_EMPTY_MARKERS.end(), folded) !=
               IGNORABLE_EMPTY_MARKERS.end() ||
           is_scratch_file_name(file_name);
}

bool is_scratch_file_name(std::string_view file_name)
{
    // The writer only ever writes JSON files: markers and settings.
    const std::string target = fold_name(atomic_write_scratch_target(file_name));
    return target.ends_with(".json") || is_direct_download_scratch(fold_name(file_name));
}

bool is_internal_output_folder_name(std::string_view folder_name)
{
    const std::string folded = fold_name(folder_name);
    return std::find(INTERNAL_OUTPUT_FOLDER_NAMES.begin(), INTERNAL_OUTPUT_FOLDER_NAMES.end(), folded) !=
           INTERNAL_OUTPUT_FOLDER_NAMES.end();
}

bool _prune_empty_folder(const fs::path& path, bool remove_root, const FoldersInUse& in_use)
{
    return Walk(in_use).prune_path(path, remove_root);
}

int _cleanup_game_folder(const fs::path& game_folder, const FoldersInUse& in_use)
{
    return cleanup_game_folder_items(game_folder, in_use, nullptr);
}

int cleanup_game_folder_items(const fs::path& game_folder, const FoldersInUse& in_use,
                              std::vector<std::string>* content_folders)
{
    // Listing fails for anything but a folder (or a link to one), so that needs no look of its own.
    const auto entries = list_folder(game_folder);
    if (!entries) {
        return 0;
    }
    const int count = Walk(in_use).prune_children(game_folder, *entries, content_folders);
    if (count == 0 && !holds_anything_but_ignorable_files(game_folder) && !in_use.contains(game_folder)) {
        remove_folder_quietly(game_folder);
    }
    return count;
}

int _count_child_items(const fs::path& game_folder, const FoldersInUse& in_use)
{
    return _cleanup_game_folder(game_folder, in_use);
}

bool holds_content(const fs::path& path)
{
    return Walk(FoldersInUse()).content_path(path);
}

int count_child_items_read_only(const fs::path& game_folder)
{
    const auto entries = list_folder(game_folder);
    if (!entries) {
        return 0;
    }
    const FoldersInUse none;
    return Walk(none).count_children(game_folder, *entries);
}

void _cleanup_output_parent(const fs::path& item_folder, const FoldersInUse& in_use,
                            const ForgetLibraryGame& forget_game)
{
    try {
        fs::path item = item_folder;
        if (!item.has_filename()) {
            item = item.parent_path();
        }
        const fs::path game_folder = item.parent_path();
        const GameFolderMetadata metadata = _read_game_folder_metadata(game_folder);
        if (_cleanup_game_folder(game_folder, in_use) == 0 && forget_game) {
            const std::string name =
                metadata.app_name.empty() ? path_to_utf8(game_folder.filename()) : metadata.app_name;
            forget_game(metadata.app_id, name);
        }
    } catch (...) {
    }
}

}  // namespace bkf
