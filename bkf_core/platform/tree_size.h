// Adding up the sizes of the files in a folder tree with one look-up per entry.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bkf::platform {

// The total size of the files below `folder`, which is entered even when it is a link. Sub-folders
// and junctions are entered, symbolic links to folders are not; a symbolic link to a file counts
// with its target's size. Entries and folders that cannot be read are skipped; never fails.
std::uint64_t tree_size(const std::filesystem::path& folder);

// Whether tree_size would be above zero; the walk may end at the first file that holds a byte.
bool tree_holds_bytes(const std::filesystem::path& folder);

}  // namespace bkf::platform
