// Telling folders apart on disk, so that walks through links notice when they come back to a folder
// they are already inside, and so that a folder can be recognised under another spelling.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bkf::platform {

// A key that is equal for every path that reaches the same folder, following links: the device and
// inode numbers on POSIX systems, the folder's final path (resolved through junctions and links,
// lower-cased) on Windows. nullopt when the folder cannot be reached.
std::optional<std::string> folder_identity(const std::filesystem::path& folder);

}  // namespace bkf::platform
