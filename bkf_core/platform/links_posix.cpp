#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/links.h"
#include "text/os_error.h"

namespace bkf::platform {

namespace fs = std::filesystem;

std::optional<std::uint32_t> file_attributes(const fs::path&)
{
    return std::nullopt;
}

bool entry_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool is_link(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

ListedKind listed_entry_kind(const fs::directory_entry& entry)
{
    // The entry's own type from the listing; asking for symlink_status instead would look at the
    // entry again every time.
    std::error_code ec;
    if (entry.is_symlink(ec) || ec) {
        return ListedKind::other;
    }
    // No link: the entry's own kind and what it leads to are the same.
    if (entry.is_directory(ec)) {
        return ListedKind::folder;
    }
    if (ec) {
        return ListedKind::other;
    }
    return entry.is_regular_file(ec) && !ec ? ListedKind::file : ListedKind::other;
}

bool resolving_keeps_plain_names()
{
    return true;
}

bool is_directory_link(const fs::path& path)
{
    std::error_code ec;
    return is_link(path) && fs::is_directory(fs::status(path, ec));
}

void remove_link(const fs::path& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw fs::filesystem_error("cannot remove the link", path,
                                   std::error_code(errno, std::generic_category()));
    }
}

void create_directory_link(const fs::path& link, const fs::path& target)
{
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        throw OsError(std::generic_category().message(errno));
    }
}

void copy_link(const fs::path& link, const fs::path& copy)
{
    fs::copy_symlink(link, copy);
}

}  // namespace bkf::platform
