// The two steps of replacing a file's content safely: writing a new file all the way to the disk,
// and moving it over the old one in one step.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace bkf::platform {

// Creates the file (which must not exist yet), writes the bytes, flushes them to the disk and
// closes it. Throws OsError with a readable text; a partly written file may remain.
void write_new_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to`, replacing any file at `to` in one step. Throws OsError.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file or folder; nothing may be at `to`. The error is std::errc::cross_device_link when
// `to` lies on another volume (the caller then copies), else the system's own error.
std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace bkf::platform
