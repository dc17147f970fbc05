#include "engine/item_folder_swap.h"

#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "library/folder_markers.h"
#include "storage/file_ops.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// True when nothing is at `relative` below `folder` and each folder on the way there is a plain
// folder or missing: a file put there takes the place of nothing, and no link leads it elsewhere.
bool place_is_free(const fs::path& folder, const fs::path& relative)
{
    fs::path at = folder;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        at /= *part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(at, ec);
        if (status.type() == fs::file_type::not_found) {
            return true;
        }
        if (ec) {
            throw fs::filesystem_error("cannot look at the new copy", at, ec);
        }
        if (std::next(part) == relative.end() || status.type() != fs::file_type::directory) {
            return false;
        }
    }
    return false;
}

// The files of the earlier copy that stay with the item: those its delivery did not bring, or,
// without a record of that delivery, every one; each only where the new copy has nothing.
std::vector<fs::path> files_to_carry(const fs::path& earlier, const fs::path& incoming)
{
    std::set<std::string> delivered;
    const std::optional<std::vector<RecordedFile>> record = _read_recorded_files(earlier);
    if (record) {
        for (const RecordedFile& file : *record) {
            delivered.insert(file.path);
        }
    }
    std::vector<fs::path> carried;
    for (const fs::path& relative : _item_folder_files(earlier)) {
        if ((!record || !delivered.contains(_recorded_file_path(relative))) &&
            place_is_free(incoming, relative)) {
            carried.push_back(relative);
        }
    }
    return carried;
}

// Copies the user's files of the earlier copy into the new one, after a marker that records the new
// copy's own files. Copied rather than moved: the earlier copy stays whole until the swap, so that
// neither a failure here nor the program killed meanwhile (recover_item_folder_swap drops the new
// copy) loses a file.
void carry_users_files(const fs::path& item_folder, const fs::path& incoming)
{
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(item_folder, ec)) ||
        !fs::is_directory(fs::symlink_status(incoming, ec))) {
        return;  // no earlier folder (or a link in its place), or a single file coming in
    }
    const std::vector<fs::path> carried = files_to_carry(item_folder, incoming);
    if (carried.empty()) {
        return;
    }
    _write_delivery_record(incoming, _list_item_files(incoming));
    for (const fs::path& relative : carried) {
        copy_tree_or_file(item_folder / relative, incoming / relative);
    }
}

}  // namespace

fs::path incoming_item_folder(const fs::path& item_folder)
{
    return item_folder.parent_path() /
           path_from_utf8("." + path_to_utf8(item_folder.filename()) + ".incoming");
}

fs::path previous_item_folder(const fs::path& item_folder)
{
    return item_folder.parent_path() /
           path_from_utf8("." + path_to_utf8(item_folder.filename()) + ".previous");
}

void replace_item_folder(const fs::path& source, const fs::path& item_folder)
{
    const fs::path incoming = incoming_item_folder(item_folder);
    const fs::path previous = previous_item_folder(item_folder);
    fs::create_directories(item_folder.parent_path());
    remove_path_safe(incoming);
    std::error_code moved;
    fs::rename(source, incoming, moved);
    if (moved) {
        // Another volume (or a rename the system refuses): copy, and let the source go once the
        // copy is in place.
        try {
            copy_tree_or_file(source, incoming);
        } catch (...) {
            remove_path_safe(incoming);
            throw;
        }
    }
    try {
        carry_users_files(item_folder, incoming);
    } catch (...) {
        remove_path_safe(incoming);
        throw;
    }
    const bool had_earlier = path_entry_exists(item_folder);
    if (had_earlier) {
        remove_path_safe(previous);
        try {
            fs::rename(item_folder, previous);
        } catch (...) {
            remove_path_safe(incoming);
            throw;
        }
    }
    try {
        fs::rename(incoming, item_folder);
    } catch (...) {
        if (had_earlier) {
            std::error_code ignored;
            fs::rename(previous, item_folder, ignored);
        }
        remove_path_safe(incoming);
        throw;
    }
    for (const fs::path& leftover : {previous, source}) {
        try {
            remove_path_safe(leftover);
        } catch (const std::exception&) {
            // The new copy is in place; a leftover is not worth failing the download for.
        }
    }
}

void recover_item_folder_swap(const fs::path& item_folder)
{
    const fs::path previous = previous_item_folder(item_folder);
    remove_path_safe(incoming_item_folder(item_folder));
    if (!path_entry_exists(previous)) {
        return;
    }
    if (!path_entry_exists(item_folder)) {
        fs::rename(previous, item_folder);
    } else {
        remove_path_safe(previous);
    }
}

}  // namespace bkf
