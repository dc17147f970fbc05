// Copying a file's or folder's modification and access times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace bkf::platform {

// Gives `to` the modification and access times of `from` (following links). Throws
// std::filesystem::filesystem_error.
void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to);

// A file's modification time as finely as the system keeps it (nanoseconds since the epoch on
// POSIX, 100-nanosecond steps since 1601 on Windows), only to tell whether a file changed; nothing
// when the file cannot be looked at.
std::optional<std::int64_t> modification_stamp(const std::filesystem::path& path);

}  // namespace bkf::platform
