// Replacing an item folder by a new download without ever leaving a half copy in its place, keeping
// the files the user added to the folder.
#pragma once

#include <filesystem>

namespace bkf {

// Moves `source` (a folder or a file) beside `item_folder` and then swaps it in, so the item folder
// holds either its earlier content or the complete new copy. The move is a rename when both lie on
// one volume, else a copy after which `source` is removed (a leftover of it is not an error). A
// copy that fails part-way leaves the earlier content and `source` untouched and nothing beside
// the item folder; the error passes on.
//
// The files the user added to the earlier copy stay: before the swap, each file of the earlier
// copy that its delivery did not bring (by the record of its marker) is copied into the new copy,
// unless the new copy has something at its place (a file the new delivery brings always wins).
// An earlier marker without a record (from an older version of the program, or no marker) keeps
// every file of the earlier copy that the new copy lacks: nothing the user had is lost, at worst a
// file the item dropped stays. The earlier marker itself is not carried. When files are carried,
// the new copy gets, before them, a marker that records only its own files
// (_write_delivery_record), from which the item's marker takes its record. The earlier copy stays
// whole until the swap, so a carry that fails, or a program killed meanwhile, costs none of the
// user's files: the error passes on with the earlier content in place, the new copy dropped.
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
