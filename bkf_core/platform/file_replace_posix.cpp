/*
 * Writes a new file through to the disk and renames entries with POSIX calls. When a caller writes
 * the new content beside the target and then calls replace_file, readers find either the old file
 * or the new one, as rename swaps the name in one step. Failures are thrown as OsError, except in
 * rename_entry, which returns its error code.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/file_replace.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf::platform {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error)
{
    throw OsError(what + " " + path_to_utf8(path) + ": " + std::generic_category().message(error));
}

}  // namespace

void write_new_file_synced(const std::filesystem::path& path, std::string_view bytes)
{
    // O_EXCL makes the call fail when anything is already at the path, even a dangling link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail("Could not create", path, errno);
    }
    std::size_t written = 0;
    // write may take fewer bytes than asked: if 4 of 10 are taken, written becomes 4 and the next
    // call sends the other 6.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            fail("Could not write", path, error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail("Could not write", path, error);
    }
    if (::close(fd) != 0) {
        fail("Could not write", path, errno);
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail("Could not replace", to, errno);
    }
    // Make the new name durable too; a folder that cannot be synced changes nothing for the caller.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

}  // namespace bkf::platform
