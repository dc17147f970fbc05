// Adding up the sizes of the files in a folder tree with one look-up per entry.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bkf::platform {

// What a walk over a folder tree finds.
struct TreeMeasure {
    // The files' sizes as the folder listing gives them.
    std::uint64_t bytes = 0;
    // The files' sizes with each file counted at most by what the disk holds for it: a file that was
    // sized before it was filled (sparse) counts with its filled part only.
    std::uint64_t filled = 0;
    std::uint64_t files = 0;

    bool operator==(const TreeMeasure&) const = default;
};

// The total size of the files below `folder`, which is entered even when it is a link. Sub-folders
// and junctions are entered, symbolic links to folders are not; a symbolic link to a file counts
// with its target's size. Entries and folders that cannot be read are skipped; never fails.
std::uint64_t tree_size(const std::filesystem::path& folder);

// The same walk, with the filled size and the number of files beside the size.
TreeMeasure tree_measure(const std::filesystem::path& folder);

// Whether tree_size would be above zero; the walk may end at the first file that holds a byte.
bool tree_holds_bytes(const std::filesystem::path& folder);

}  // namespace bkf::platform
