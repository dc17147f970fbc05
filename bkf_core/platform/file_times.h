// Copying a file's or folder's modification and access times.
#pragma once

#include <filesystem>

namespace bkf::platform {

// Gives `to` the modification and access times of `from` (following links). Throws
// std::filesystem::filesystem_error.
void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace bkf::platform
