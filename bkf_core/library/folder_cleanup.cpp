#include "library/folder_cleanup.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "library/folder_markers.h"
#include "platform/folder_identity.h"
#include "storage/file_ops.h"
#include "storage/path_text.h"
#include "storage/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// The identities of the folders the walk is inside, outermost first.
using Ancestors = std::vector<std::string>;

// Pushes a folder's identity for the life of the object.
class Entered {
public:
    Entered(Ancestors& ancestors, std::string identity) : ancestors_(ancestors)
    {
        ancestors_.push_back(std::move(identity));
    }
    ~Entered() { ancestors_.pop_back(); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

private:
    Ancestors& ancestors_;
};

bool is_ancestor(const Ancestors& ancestors, const std::string& identity)
{
    return std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end();
}

bool exists_following_links(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_folder_following_links(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_folder_following_links(const fs::directory_entry& entry)
{
    std::error_code ec;
    return entry.is_directory(ec);
}

std::string file_name_of(const fs::path& path)
{
    fs::path normal = path;
    if (!normal.has_filename()) {
        normal = normal.parent_path();
    }
    return path_to_utf8(normal.filename());
}

// The folder's entries, or nullopt when it cannot be listed.
std::optional<std::vector<fs::directory_entry>> list_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end;) {
        entries.push_back(*it);
        it.increment(ec);
        if (ec) {
            return std::nullopt;
        }
    }
    return entries;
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

bool holds_content(const fs::path& path, Ancestors& ancestors)
{
    if (!exists_following_links(path)) {
        return false;
    }
    if (!is_folder_following_links(path)) {
        return !is_ignorable_file_name(file_name_of(path));
    }
    const auto identity = platform::folder_identity(path);
    if (!identity || is_ancestor(ancestors, *identity)) {
        return true;
    }
    const auto entries = list_folder(path);
    if (!entries) {
        return true;
    }
    Entered entered(ancestors, *identity);
    for (const fs::directory_entry& entry : *entries) {
        if (is_folder_following_links(entry)) {
            if (holds_content(entry.path(), ancestors)) {
                return true;
            }
        } else if (!is_ignorable_file_name(path_to_utf8(entry.path().filename()))) {
            return true;
        }
    }
    return false;
}

bool prune(const fs::path& path, bool remove_root, const FoldersInUse& in_use, Ancestors& ancestors)
{
    if (!exists_following_links(path)) {
        return false;
    }
    if (!is_folder_following_links(path)) {
        if (is_ignorable_file_name(file_name_of(path))) {
            delete_file_quietly(path);
            return false;
        }
        return true;
    }
    const auto identity = platform::folder_identity(path);
    if (!identity || is_ancestor(ancestors, *identity)) {
        return true;
    }
    if (in_use.contains(path, identity)) {
        return holds_content(path, ancestors);
    }
    const auto entries = list_folder(path);
    if (!entries) {
        return true;
    }
    Entered entered(ancestors, *identity);
    bool content = false;
    std::vector<fs::path> ignorable;
    for (const fs::directory_entry& entry : *entries) {
        if (is_folder_following_links(entry)) {
            if (prune(entry.path(), true, in_use, ancestors)) {
                content = true;
            }
        } else if (is_ignorable_file_name(path_to_utf8(entry.path().filename()))) {
            ignorable.push_back(entry.path());
        } else {
            content = true;
        }
    }
    if (content) {
        return true;
    }
    for (const fs::path& file : ignorable) {
        delete_file_quietly(file);
    }
    if (!remove_root) {
        return false;
    }
    const auto left = list_folder(path);
    if (!left || !left->empty()) {
        return true;
    }
    remove_folder_quietly(path);
    return false;
}

}  // namespace

bool is_ignorable_file_name(std::string_view file_name)
{
    const std::string folded = casefold(file_name);
    return std::find(IGNORABLE_EMPTY_MARKERS.begin(), IGNORABLE_EMPTY_MARKERS.end(), folded) !=
           IGNORABLE_EMPTY_MARKERS.end();
}

bool is_internal_output_folder_name(std::string_view folder_name)
{
    const std::string folded = casefold(folder_name);
    return std::find(INTERNAL_OUTPUT_FOLDER_NAMES.begin(), INTERNAL_OUTPUT_FOLDER_NAMES.end(), folded) !=
           INTERNAL_OUTPUT_FOLDER_NAMES.end();
}

bool _prune_empty_folder(const fs::path& path, bool remove_root, const FoldersInUse& in_use)
{
    Ancestors ancestors;
    return prune(path, remove_root, in_use, ancestors);
}

int _cleanup_game_folder(const fs::path& game_folder, const FoldersInUse& in_use)
{
    if (!exists_following_links(game_folder) || !is_folder_following_links(game_folder)) {
        return 0;
    }
    const auto identity = platform::folder_identity(game_folder);
    const auto entries = list_folder(game_folder);
    if (!identity || !entries) {
        return 0;
    }
    Ancestors ancestors;
    int count = 0;
    {
        Entered entered(ancestors, *identity);
        for (const fs::directory_entry& entry : *entries) {
            if (is_folder_following_links(entry) && prune(entry.path(), true, in_use, ancestors)) {
                ++count;
            }
        }
    }
    const auto left = list_folder(game_folder);
    const bool anything_left =
        !left || std::any_of(left->begin(), left->end(), [](const fs::directory_entry& entry) {
            return is_folder_following_links(entry) ||
                   !is_ignorable_file_name(path_to_utf8(entry.path().filename()));
        });
    if (count == 0 && !anything_left && !in_use.contains(game_folder, identity)) {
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
    Ancestors ancestors;
    return holds_content(path, ancestors);
}

int count_child_items_read_only(const fs::path& game_folder)
{
    const auto identity = platform::folder_identity(game_folder);
    if (!identity || !is_folder_following_links(game_folder)) {
        return 0;
    }
    const auto entries = list_folder(game_folder);
    if (!entries) {
        return 0;
    }
    Ancestors ancestors;
    Entered entered(ancestors, *identity);
    int count = 0;
    for (const fs::directory_entry& entry : *entries) {
        if (is_folder_following_links(entry) && holds_content(entry.path(), ancestors)) {
            ++count;
        }
    }
    return count;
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
