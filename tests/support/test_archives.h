// Archives built in the tests with libarchive (tar.gz or zip), hostile ones included, so that no
// archive file is kept in the repository.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bkf::test {

// Builds archives in memory from short entry descriptions, so a test can state exactly what an
// archive holds, unusual entries included. The helpers below fill in descriptions, and
// make_archive passes them to libarchive, whose output is gathered in a string through a callback.
// Archives that unpack to a very large size take another path: tar headers are put together by
// hand and joined with gzip pieces, so the large content is compressed only once. The results are
// plain byte strings, which can be written to disk, and an unpacked folder can be listed for
// comparison.
struct ArchiveEntrySpec {
    enum class Type { file, folder, symlink, hardlink, fifo };
    std::string path;
    Type type = Type::file;
    std::string data;              // a file's bytes
    std::string link;              // a link's target
    int perm = 0644;               // permission bits
    std::uint64_t zero_bytes = 0;  // a file of this many zero bytes instead of `data`
    bool declare_size = true;      // false: the header does not tell the size (zip only)
};

inline ArchiveEntrySpec file_entry(std::string path, std::string data, int perm = 0644)
{
    ArchiveEntrySpec spec;
    spec.path = std::move(path);
    spec.data = std::move(data);
    spec.perm = perm;
    return spec;
}
// Holds only the count; the zeros are produced while the archive is written, so a large entry
// takes no memory here. A count of 0 gives an ordinary empty file.
inline ArchiveEntrySpec zeros_entry(std::string path, std::uint64_t bytes, bool declare_size = true)
{
    ArchiveEntrySpec spec = file_entry(std::move(path), "");
    spec.zero_bytes = bytes;
    spec.declare_size = declare_size;
    return spec;
}
inline ArchiveEntrySpec other_entry(std::string path, ArchiveEntrySpec::Type type, std::string link = {})
{
    ArchiveEntrySpec spec;
    spec.path = std::move(path);
    spec.type = type;
    spec.link = std::move(link);
    spec.perm = 0755;
    return spec;
}
inline ArchiveEntrySpec folder_entry(std::string path)
{
    return other_entry(std::move(path), ArchiveEntrySpec::Type::folder);
}
inline ArchiveEntrySpec symlink_entry(std::string path, std::string target)
{
    return other_entry(std::move(path), ArchiveEntrySpec::Type::symlink, std::move(target));
}
inline ArchiveEntrySpec hardlink_entry(std::string path, std::string target)
{
    return other_entry(std::move(path), ArchiveEntrySpec::Type::hardlink, std::move(target));
}

// libarchive's write callback: user is the string handed to archive_write_open. Returning the full
// size says that all bytes were taken; a smaller number would mean a partial write.
inline la_ssize_t append_archive_bytes(archive*, void* user, const void* data, size_t size)
{
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// The archive's bytes: a gzip-compressed tar (pax), or a zip.
inline std::string make_archive(const std::vector<ArchiveEntrySpec>& entries, bool zip = false)
{
    // The writer keeps a pointer to this string until it is closed, so the string has to outlive
    // it.
    std::string out;
    archive* writer = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(writer);
    } else {
        // Restricted pax writes plain ustar headers and adds extended ones only where an entry
        // needs them.
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
        archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
    }
    // Format and filters have to be set before this call. The two null arguments are the open and
    // close callbacks, which a string does not need.
    archive_write_open(writer, &out, nullptr, &append_archive_bytes, nullptr);
    const std::string zeros(1 << 20, '\0');
    for (const ArchiveEntrySpec& spec : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, spec.path.c_str());
        archive_entry_set_perm(entry, spec.perm);
        using Type = ArchiveEntrySpec::Type;
        // zero_bytes wins over data when both are set. The size in the header has to match the
        // bytes written further down.
        const std::uint64_t size = spec.zero_bytes > 0 ? spec.zero_bytes : spec.data.size();
        switch (spec.type) {
            case Type::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                if (spec.declare_size) {
                    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
                } else {
                    // The header then carries no size, so a reader learns it only from what
                    // follows the header.
                    archive_entry_unset_size(entry);
                }
                break;
            case Type::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Type::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, spec.link.c_str());
                break;
            case Type::hardlink:
                // A hard link is a regular file entry with a link target; its size is 0 because
                // the content belongs to the entry it points to.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, spec.link.c_str());
                archive_entry_set_size(entry, 0);
                break;
            case Type::fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        archive_write_header(writer, entry);
        if (spec.type == Type::file) {
            if (spec.zero_bytes > 0) {
                for (std::uint64_t left = spec.zero_bytes; left > 0;) {
                    // Writes from one shared buffer of 1 MiB: 2621440 zeros go out as 1048576,
                    // 1048576 and 524288. The minimum keeps the last piece from running past the
                    // declared size.
                    const auto piece = static_cast<size_t>(std::min<std::uint64_t>(left, zeros.size()));
                    archive_write_data(writer, zeros.data(), piece);
                    left -= piece;
                }
            } else {
                archive_write_data(writer, spec.data.data(), spec.data.size());
            }
        }
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and pushes the remaining compressed bytes through the
    // callback, so the string is complete only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// One gzip member holding the bytes; members put one after the other make one gzip stream.
inline std::string gzip_member(const std::string& data)
{
    std::string out;
    archive* writer = archive_write_new();
    // The raw format adds no archive headers, so the gzip filter wraps just the data. It still
    // wants one regular file entry, which is why an entry is made below.
    archive_write_set_format_raw(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_open(writer, &out, nullptr, &append_archive_bytes, nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(writer, entry);
    archive_write_data(writer, data.data(), data.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// A ustar header block for a regular file of that size.
inline std::string tar_header(const std::string& name, std::uint64_t size, int perm = 0644)
{
    // The NUL fill also ends the shorter text fields. The name has to fit in 100 bytes, because
    // the mode field starts at offset 100.
    std::string block(512, '\0');
    // Replaces as many bytes as it inserts, so the block stays at 512 bytes as long as the text
    // fits.
    const auto put = [&block](std::size_t at, const std::string& text) {
        block.replace(at, text.size(), text);
    };
    // Fills the digits from the right and leaves leading zeros: 0644 with 7 digits gives
    // "0000644". A value that needs more digits would lose its highest ones.
    const auto octal = [](std::uint64_t value, int digits) {
        std::string text(static_cast<std::size_t>(digits), '0');
        for (int i = digits - 1; i >= 0 && value > 0; --i, value /= 8) {
            text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 8);
        }
        return text;
    };
    put(0, name);
    put(100, octal(static_cast<std::uint64_t>(perm), 7));
    put(108, octal(0, 7));
    put(116, octal(0, 7));
    // Eleven octal digits hold sizes below 8 GiB; 64 MiB becomes "00400000000".
    put(124, octal(size, 11));
    put(136, octal(0, 11));
    // The checksum is defined with its own field counted as eight spaces, so they have to be in
    // place before the sum is taken.
    put(148, "        ");
    put(156, "0");
    // The explicit length keeps the NUL that belongs to the magic; the version "00" follows
    // directly.
    put(257, std::string("ustar\0", 6) + "00");
    unsigned sum = 0;
    for (const char c : block) {
        // char may be signed, and a name byte above 127 would then lower the sum.
        sum += static_cast<unsigned char>(c);
    }
    // At most 512 * 255 = 130560, so the sum always fits in six octal digits. The field ends with
    // a NUL and a space.
    put(148, octal(sum, 6) + std::string("\0 ", 2));
    return block;
}

// A tar.gz with a small file and then `huge_bytes` (a multiple of 64 MiB) of zeros: a few
// hundred kilobytes that unpack to that size, built in a fraction of a second (the zeros are one
// gzip member repeated).
inline std::string expanding_tar_gz(const std::string& small_name, const std::string& small_data,
                                    const std::string& huge_name, std::uint64_t huge_bytes)
{
    std::string head = tar_header(small_name, small_data.size(), 0755) + small_data;
    // Tar content is padded to whole 512-byte blocks so that the next header starts on a boundary:
    // 512 + 10 bytes become 1024, while 1024 stays as it is.
    head.resize((head.size() + 511) / 512 * 512, '\0');
    head += tar_header(huge_name, huge_bytes);
    std::string out = gzip_member(head);
    constexpr std::uint64_t CHUNK = 64ULL << 20;
    const std::string zeros = gzip_member(std::string(CHUNK, '\0'));
    // Repeats the compressed chunk: 256 MiB takes four rounds. A size that is no multiple would be
    // rounded up and no longer match the header above.
    for (std::uint64_t done = 0; done < huge_bytes; done += CHUNK) {
        out += zeros;
    }
    // Two zero blocks of 512 bytes mark the end of a tar archive.
    out += gzip_member(std::string(1024, '\0'));
    return out;
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so the file is closed when this statement ends and can be read
    // straight afterwards.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every entry below the folder (links not followed), as generic paths relative to it, sorted.
inline std::vector<std::string> tree_listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // An error ends the walk instead of throwing, so a folder that does not exist gives an empty
    // list.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        names.push_back(std::filesystem::relative(it->path(), folder).generic_string());
    }
    // Directory order is unspecified, so sorting is what lets a test compare the list with a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace bkf::test
