// One pass over the open files: the bytes are copied by the kernel (copy_file_range, which may share
// or offload the blocks), and the permission bits and times are set on the open target, so no path
// is looked up again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/file_copy.h"

namespace bkf::platform {

namespace fs = std::filesystem;

namespace {

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return fd_; }
    // Closes now and reports a failure of the close (a write that did not reach the file).
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

[[noreturn]] void fail(const char* what, const fs::path& from, const fs::path& to, int error)
{
    throw fs::filesystem_error(what, from, to, std::error_code(error, std::generic_category()));
}

// Copies from the current offsets to the end; false with errno set on a failure.
bool copy_bytes(int in, int out)
{
    bool kernel_copy = true;
    std::array<char, 128 * 1024> buffer{};
    while (true) {
        if (kernel_copy) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1U << 30, 0);
            if (copied > 0) {
                continue;
            }
            if (copied == 0) {
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
                return false;
            }
            kernel_copy = false;  // not between these file systems: read and write from here on
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            written += n;
        }
    }
}

}  // namespace

void copy_regular_file(const fs::path& from, const fs::path& to)
{
    // Without blocking: a named pipe in the source must fail here, not wait for a writer.
    OpenFile in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        fail("cannot copy", from, to, errno);
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        fail("cannot copy", from, to, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail("cannot copy", from, to, ENOTSUP);
    }
    OpenFile out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600));
    if (out.get() < 0) {
        fail("cannot copy", from, to, errno);
    }
    if (!copy_bytes(in.get(), out.get())) {
        fail("cannot copy", from, to, errno);
    }
    if (::fchmod(out.get(), info.st_mode & 07777) != 0) {
        fail("cannot set the permissions of", from, to, errno);
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out.get(), times) != 0) {
        fail("cannot set the times of", from, to, errno);
    }
    if (out.close() != 0) {
        fail("cannot copy", from, to, errno);
    }
}

}  // namespace bkf::platform
