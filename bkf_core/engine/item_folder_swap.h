// Replacing an item folder by a new download without ever leaving a half copy in its place.
#pragma once

#include <filesystem>

namespace bkf {

// Moves `source` (a folder or a file) beside `item_folder` and then swaps it in, so the item folder
// holds either its earlier content or the complete new copy. The move is a rename when both lie on
// one volume, else a copy after which `source` is removed (a leftover of it is not an error). A
// copy that fails part-way leaves the earlier content and `source` untouched and nothing beside
// the item folder; the error passes on.
void replace_item_folder(const std::filesystem::path& source, const std::filesystem::path& item_folder);

// Undoes what a replacement stopped half-way (the program killed between its renames) left beside
// the item folder: an earlier copy set aside goes back in place when the item folder is missing and
// is removed when the new copy made it; a new copy that never got in place is removed. Nothing to
// undo is no error; a removal that fails passes its error on.
void recover_item_folder_swap(const std::filesystem::path& item_folder);

// The temporary names used beside the item folder while it is replaced.
std::filesystem::path incoming_item_folder(const std::filesystem::path& item_folder);
std::filesystem::path previous_item_folder(const std::filesystem::path& item_folder);

}  // namespace bkf
