// File-system operations around SteamCMD's content folder: junctions, removal that never deletes
// through a link, copying an item over, and measuring what has arrived. No state, no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/tree_size.h"

namespace bkf {

inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY_BIT = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT_BIT = 0x400;

// The Windows attributes of the entry itself; nullopt when there is none (and always elsewhere).
std::optional<std::uint32_t> windows_file_attributes(const std::filesystem::path& path);

// True when an entry exists at the path itself, without following a final link.
bool path_entry_exists(const std::filesystem::path& path);

// True for a junction or symbolic link.
bool is_reparse_point(const std::filesystem::path& path);

// Removes whatever is at the path, never through a link: a link goes as a link, a folder with its
// content, and links met inside are removed without being entered. Folders are removed as far as
// possible and silently; fails only when a plain file or file link cannot be deleted.
void remove_path_safe(const std::filesystem::path& path);

// Replaces whatever is at `link` by a directory junction (a directory symbolic link outside
// Windows) to `target`, creating `target` and the link's parent. Throws OsError with the system's
// text ("mklink failed" when there is none).
void create_directory_junction(const std::filesystem::path& link, const std::filesystem::path& target);

// Replaces the target by a copy of the source (a folder tree or one file), keeping file times and
// permission bits. The source itself is entered when it is a link; links inside it are copied as
// links, never followed. A target that is a link to a folder is refused. Entries that cannot be
// copied are listed in the error thrown after the rest is copied.
void copy_tree_or_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Total size in bytes of the files at or below the path: 0 when nothing is there, the size of a
// single file, else the sum over the tree (the top is entered even when it is a link; folder links
// below it are not). Never fails for a folder.
std::uint64_t directory_size(const std::filesystem::path& path);

// The walk of directory_size with the filled size and the file count beside the size (a single file
// counts as one).
platform::TreeMeasure directory_measure(const std::filesystem::path& path);

// Whether directory_size would be above zero, without measuring more than it takes to tell.
bool directory_holds_bytes(const std::filesystem::path& path);

}  // namespace bkf
