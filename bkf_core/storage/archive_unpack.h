// Unpacking a downloaded archive (tar, optionally gzip-compressed, or zip) with libarchive into a
// folder of its own, safe against a hostile archive: no entry may leave the folder (a ".." step,
// an absolute path, a drive letter, a link that points out), what it unpacks to is limited in size
// and in number of entries, and only regular files (keeping their executable bits) and folders are
// created; links and special files inside the folder are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bkf {

struct UnpackLimits {
    std::uint64_t max_bytes = 256ULL * 1024 * 1024;  // the files' bytes together
    std::uint64_t max_entries = 10000;
};

class ArchiveError : public std::runtime_error {
public:
    enum class Kind {
        not_archive,   // not a tar or zip archive, or a damaged or truncated one
        unsafe,        // an entry that leaves the folder
        too_large,     // past a limit
        no_space,      // the disk is full
        write_failed,  // any other error while writing
    };
    ArchiveError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The entry's path relative to the folder (empty for the folder itself, "./"), or nothing when it
// would leave it: absolute, a drive letter or any ':', a ".." step; or when a step would not stay
// as written on Windows: a device name (CON, NUL, COM1, LPT1, ..., with or without an extension)
// or a trailing dot or space. Both '/' and '\' separate.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// True when a link at `link` (relative to the folder) with this target stays inside the folder.
bool link_stays_inside(const std::filesystem::path& link, std::string_view target);

// Unpacks the archive into `target`, which is created and must not exist yet. Throws ArchiveError;
// what was written stays for the caller to remove.
void unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                    const UnpackLimits& limits = {});

}  // namespace bkf
