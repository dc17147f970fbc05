/*
 * Unpacks a tar, tar.gz or zip archive in one pass with libarchive into a folder that must not
 * exist yet. unpack_archive takes the entries in order: safe_entry_path turns each name into a
 * path below the target, link_stays_inside checks symbolic links, and write_file streams the data
 * against one byte count for the whole archive. A refused or damaged archive ends the work with an
 * ArchiveError; what was unpacked before that stays on disk, as nothing here removes it.
 */
#include "storage/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "text/path_text.h"

namespace bkf {

namespace fs = std::filesystem;

namespace {

// The steps of a name split at '/' and '\'.
std::vector<std::string_view> steps(std::string_view name)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // With `<=` a trailing separator still gives a last, empty step: "a/" gives "a" and "". Both
    // callers skip empty steps.
    while (start <= name.size()) {
        const auto end = std::min(name.find_first_of("/\\", start), name.size());
        out.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A leading backslash counts on every system, matching the separators that steps() splits at.
// Names with a drive, such as "C:", are caught by the callers' search for ':'.
bool is_absolute_name(std::string_view name)
{
    return !name.empty() && (name.front() == '/' || name.front() == '\\');
}

// Owns the libarchive handle, so that a throw anywhere in unpack_archive still frees it. The
// handle is null when libarchive could not allocate it, which unpack_archive checks before use.
struct ArchiveReader {
    archive* handle = archive_read_new();
    ~ArchiveReader() { archive_read_free(handle); }
};

[[noreturn]] void fail(ArchiveError::Kind kind, const std::string& detail)
{
    throw ArchiveError(kind, detail);
}

// The UTF-8 form comes first because safe_entry_path reads the steps as UTF-8; the raw bytes are
// the fallback, and an entry without a name gives an empty string.
std::string entry_name(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        return utf8;
    }
    const char* raw = archive_entry_pathname(entry);
    return raw != nullptr ? raw : "";
}

// An error of 0 means the stream failed without leaving an errno; the message then ends after the
// file name.
[[noreturn]] void fail_write(const fs::path& file, int error)
{
    const bool full = error == ENOSPC
#ifdef EDQUOT
                      || error == EDQUOT
#endif
        ;
    fail(full ? ArchiveError::Kind::no_space : ArchiveError::Kind::write_failed,
         "Could not write " + path_to_utf8(file) +
             (error != 0 ? ": " + std::generic_category().message(error) : ""));
}

void make_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        fail_write(folder, ec.value());
    }
}

// Copies the entry's data into the file; `written` counts every byte against the limit.
void write_file(archive* reader, archive_entry* entry, const fs::path& file, const UnpackLimits& limits,
                std::uint64_t& written)
{
    // `written` never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 100 and
    // 70 written, a declared size of 30 passes and 31 is refused before the file is created. The
    // size may be missing or wrong, so the loop below counts the real bytes as well.
    if (archive_entry_size_is_set(entry) != 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_bytes - written) {
        fail(ArchiveError::Kind::too_large,
             "The archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
    }
    // An archive may hold a file without an earlier entry for its folder.
    make_folder(file.parent_path());
    // Cleared first, so that a value left by an earlier call is not reported as the cause of this
    // failure.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        fail_write(file, errno);
    }
    std::array<char, 65536> buffer{};
    while (true) {
        const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            fail(ArchiveError::Kind::not_archive, archive_error_string(reader) != nullptr
                                                      ? archive_error_string(reader)
                                                      : "The archive is damaged");
        }
        // Checked before the block is written, so the files never hold more than the limit
        // together.
        if (static_cast<std::uint64_t>(got) > limits.max_bytes - written) {
            fail(ArchiveError::Kind::too_large,
                 "The archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
        }
        errno = 0;
        out.write(buffer.data(), got);
        if (!out) {
            fail_write(file, errno);
        }
        written += static_cast<std::uint64_t>(got);
    }
    errno = 0;
    // Closing writes out what the stream still buffers, so a full disk may show only now.
    out.close();
    if (!out) {
        fail_write(file, errno);
    }
#ifndef _WIN32
    // The entry's permission bits, never more than rwxr-xr-x, and always readable and writable by
    // the owner.
    const auto mode = static_cast<unsigned>(archive_entry_perm(entry)) & 0755U;
    std::error_code ec;
    // For example, 0777 becomes 0755, 0444 becomes 0644, and 04755 loses its set-user-ID bit.
    fs::permissions(file, static_cast<fs::perms>(mode | 0600U), ec);
    if (ec) {
        fail_write(file, ec.value());
    }
#endif
}

}  // namespace

namespace {

// A name Windows reads as a device (CON, NUL, COM1, LPT1, ... also with an extension: "nul.txt"),
// or one it cannot keep as written (a trailing dot or space is dropped): such an entry would land
// elsewhere than it says, so an archive that holds one is refused on every system.
bool is_unfit_for_windows(std::string_view step)
{
    // "." would otherwise fail the trailing-dot test below; ".." is refused by safe_entry_path
    // itself.
    if (step.empty() || step == "." || step == "..") {
        return false;
    }
    if (step.back() == '.' || step.back() == ' ') {
        return true;
    }
    // The name is cut at its first dot and then loses its trailing spaces: "nul .tar.gz" becomes
    // "nul" and, in capitals, matches NUL.
    std::string base(step.substr(0, step.find('.')));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$") {
        return true;
    }
    // "COM1" to "COM9" match; "COM10" is too long and "COM0" is outside the digits, so both pass.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

}  // namespace

// Any ".." is refused, even one that would stay inside: "a/../b" gives nothing, while "./a//b"
// gives "a/b". A name of only empty and "." steps gives an empty path, which stands for the target
// folder itself.
std::optional<fs::path> safe_entry_path(std::string_view name)
{
    if (is_absolute_name(name) || name.find(':') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path relative;
    for (const std::string_view step : steps(name)) {
        if (step == ".." || is_unfit_for_windows(step)) {
            return std::nullopt;
        }
        if (!step.empty() && step != ".") {
            relative /= path_from_utf8(step);
        }
    }
    return relative;
}

// Works on the text alone, without touching the disk. For the link "bin/tool" the depth starts at
// 1: the target "../lib/x" takes it to 0, 1 and 2 and passes, while "../../x" reaches -1 and is
// refused. The test runs at every "..", so a target cannot leave the folder and come back in.
bool link_stays_inside(const fs::path& link, std::string_view target)
{
    if (is_absolute_name(target) || target.find(':') != std::string_view::npos || target.empty()) {
        return false;
    }
    // Depth below the folder: the link's own folder, then each step of the target.
    long depth = 0;
    for (const auto& part : link.parent_path()) {
        if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    for (const std::string_view step : steps(target)) {
        if (step == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
    }
    return true;
}

void unpack_archive(const fs::path& archive_file, const fs::path& target, const UnpackLimits& limits)
{
    ArchiveReader reader;
    archive* a = reader.handle;
    // Only formats and filters built into the library: none that would start another program.
    if (a == nullptr || archive_read_support_format_tar(a) != ARCHIVE_OK ||
        archive_read_support_format_zip(a) != ARCHIVE_OK ||
        archive_read_support_filter_gzip(a) != ARCHIVE_OK) {
        fail(ArchiveError::Kind::write_failed, "The archive library cannot read tar.gz and zip archives");
    }
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(a, archive_file.c_str(), 65536);
#else
    const int opened = archive_read_open_filename(a, archive_file.c_str(), 65536);
#endif
    if (opened != ARCHIVE_OK) {
        fail(ArchiveError::Kind::not_archive,
             archive_error_string(a) != nullptr ? archive_error_string(a) : "The archive cannot be read");
    }
    // Tested after the archive has been opened, so an archive that cannot be opened leaves no
    // folder behind. Refusing an existing target keeps old files from being overwritten or mixed
    // with the new ones.
    if (fs::exists(target)) {
        fail(ArchiveError::Kind::write_failed, "The folder " + path_to_utf8(target) + " exists already");
    }
    make_folder(target);
    std::uint64_t entries = 0;
    std::uint64_t written = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // After a warning the entry can still be used; every other status ends the unpacking.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            fail(ArchiveError::Kind::not_archive,
                 archive_error_string(a) != nullptr ? archive_error_string(a) : "The archive is damaged");
        }
        // Links, folders and skipped kinds count too, as this comes before the entry is looked at.
        if (++entries > limits.max_entries) {
            fail(ArchiveError::Kind::too_large,
                 "The archive holds more than " + std::to_string(limits.max_entries) + " entries");
        }
        const std::string name = entry_name(entry);
        const std::optional<fs::path> relative = safe_entry_path(name);
        if (!relative) {
            fail(ArchiveError::Kind::unsafe, "The archive entry " + name + " lies outside its folder");
        }
        const char* hardlink = archive_entry_hardlink(entry);
        const char* symlink = archive_entry_symlink(entry);
        if (hardlink != nullptr || symlink != nullptr) {
            // A hard link names its target from the top of the archive, so it is checked like an
            // entry name; a symbolic link's target starts at the link's own folder.
            const bool inside = hardlink != nullptr ? safe_entry_path(hardlink).has_value()
                                                    : link_stays_inside(*relative, symlink);
            if (!inside) {
                fail(ArchiveError::Kind::unsafe, "The archive's link " + name + " points outside its folder");
            }
            continue;  // links are not created
        }
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            make_folder(target / *relative);
        } else if (type == AE_IFREG && !relative->empty()) {
            // A file whose name comes to nothing, such as ".", would be the target folder itself
            // and is skipped.
            write_file(a, entry, target / *relative, limits, written);
        }
        // Anything else (devices, pipes, sockets) is skipped.
    }
    if (entries == 0) {
        fail(ArchiveError::Kind::not_archive, "The archive is empty");
    }
}

}  // namespace bkf
