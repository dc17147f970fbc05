// Links in the file system: NTFS directory junctions and reparse points on Windows, symbolic links
// elsewhere. Used by storage/file_ops; nothing here follows a link on removal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace bkf::platform {

// GetFileAttributesW of the entry itself; nullopt when there is no entry or not on Windows.
std::optional<std::uint32_t> file_attributes(const std::filesystem::path& path);

// True when an entry exists at the path itself (a link whose target has gone still exists).
bool entry_exists(const std::filesystem::path& path);

// True for a junction, a symbolic link or any other reparse point that names another place (a
// name surrogate: a WSL link, a container's link). Other reparse points (a cloud-storage
// placeholder, a deduplicated file) are ordinary folders and files.
bool is_link(const std::filesystem::path& path);

#ifdef _WIN32
// Whether an entry with these attributes (GetFileAttributesW) and this reparse tag (0 when it is
// no reparse point) is a link, and a folder link.
bool is_link_entry(std::uint32_t attributes, std::uint32_t reparse_tag);
bool is_directory_link_entry(std::uint32_t attributes, std::uint32_t reparse_tag);
#endif

// What an entry of a folder listing is in itself, a link not followed.
enum class ListedKind { folder, file, other };

// The kind of a listed entry itself: `other` for a link, a junction, anything that is neither a
// folder nor a regular file, and an entry whose kind cannot be told. Where the listing tells each
// entry's kind (POSIX's d_type), this costs no look at the entry.
ListedKind listed_entry_kind(const std::filesystem::directory_entry& entry);

// True when resolving a path's links leaves the names of the parts that are not links as they are
// written, so that a resolved folder joined with the name of an entry in it that is no link is
// itself resolved. Not on Windows, where resolving also follows junctions and gives each name its
// spelling on disk.
bool resolving_keeps_plain_names();

// True when the entry at the path is a link that behaves as a folder link (a junction, a directory
// symbolic link, or a symbolic link whose target is a folder).
bool is_directory_link(const std::filesystem::path& path);

// Removes the link entry itself, never what it points to. A missing entry is fine.
// Throws std::filesystem::filesystem_error.
void remove_link(const std::filesystem::path& path);

// Creates at `link` a directory junction (Windows) or directory symbolic link pointing at `target`.
// The parent of `link` must exist and nothing may be at `link`. Throws OsError with the system's text.
void create_directory_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Makes at `copy` a link of the same kind that leads where `link` leads (the link is copied, never
// what it points to). Nothing may be at `copy`. Throws std::filesystem::filesystem_error or OsError.
void copy_link(const std::filesystem::path& link, const std::filesystem::path& copy);

}  // namespace bkf::platform
