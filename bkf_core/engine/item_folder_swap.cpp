#include "engine/item_folder_swap.h"

#include "storage/file_ops.h"
#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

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
