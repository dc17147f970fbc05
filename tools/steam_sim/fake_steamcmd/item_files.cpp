/*
 * Plays the disk side of a Workshop download: paced writes of generated bytes into the downloads
 * folder, then a move into the content folder, with a manifest beside it. The functions share no
 * state but the files under the paths from item_paths, so a later process can pick up where one
 * stopped. Normal files resume by their size, preallocated ones by the fill marks in the
 * patch-state file, so writing and counting have to use the same preallocate setting. Filling or
 * emptying the content folder clears the item's downloads and patch state.
 */
#include "fake_steamcmd/item_files.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "content_pattern.h"

namespace bkf::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t PIECE = 64 * 1024;

// Moves one file, copying when the target is on another file system.
void move_file(const fs::path& from, const fs::path& to)
{
    // rename cannot cross file systems; a failure for another reason also leads to the copy, which
    // throws if it fails too.
    fs::create_directories(to.parent_path());
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::remove(from);
    }
}

}  // namespace

ItemPaths item_paths(const fs::path& root, const std::string& app_id, const std::string& item_id)
{
    ItemPaths paths;
    paths.workshop = root / "steamapps" / "workshop";
    paths.download_item = paths.workshop / "downloads" / app_id / item_id;
    paths.state_patch = paths.workshop / "downloads" / ("state_" + app_id + "_" + item_id + ".patch");
    paths.content_item = paths.workshop / "content" / app_id / item_id;
    paths.app_manifest = paths.workshop / ("appworkshop_" + app_id + ".acf");
    return paths;
}

namespace {

// How far each preallocated file was filled, kept in the patch-state file between runs: such a file
// has its full size from the start, so its size tells nothing.
std::map<std::string, std::uint64_t> read_fill_marks(const fs::path& state_patch)
{
    std::map<std::string, std::uint64_t> marks;
    std::ifstream in(state_patch);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        std::string path;
        std::uint64_t filled = 0;
        // The "patch state ID" heading fails the test on its first word and is skipped, as is a
        // line whose number cannot be read. A missing file gives no marks.
        if (words >> word && word == "filled" && words >> filled >> path) {
            marks[path] = filled;
        }
    }
    return marks;
}

void write_state_patch(const fs::path& state_patch, const std::string& item_id,
                       const std::map<std::string, std::uint64_t>& marks)
{
    std::ofstream out(state_patch, std::ios::binary | std::ios::trunc);
    out << "patch state " << item_id << "\n";
    for (const auto& [path, filled] : marks) {
        out << "filled " << filled << " " << path << "\n";
    }
}

}  // namespace

std::uint64_t write_download(const ItemPaths& paths, const std::string& item_id,
                             const std::vector<ContentFile>& files, std::uint64_t bytes_per_second,
                             std::uint64_t limit, bool preallocate)
{
    fs::create_directories(paths.download_item);
    std::map<std::string, std::uint64_t> marks =
        preallocate ? read_fill_marks(paths.state_patch) : std::map<std::string, std::uint64_t>{};
    write_state_patch(paths.state_patch, item_id, marks);
    const auto start = std::chrono::steady_clock::now();
    // About twenty pieces a second keep the pace smooth: 1000000 bytes per second gives pieces of
    // 50000, 10 gives 0 and is raised to 1 so the loop advances, and from 1310720 on PIECE is the
    // cap.
    const auto piece_size =
        bytes_per_second == 0 ? PIECE : std::clamp<std::uint64_t>(bytes_per_second / 20, 1, PIECE);
    std::uint64_t written = 0;
    std::uint64_t written_now = 0;
    std::string piece;
    for (const auto& file : files) {
        const auto target = paths.download_item / fs::path(file.path).lexically_normal();
        fs::create_directories(target.parent_path());
        // A partial file left by an earlier run is resumed, as SteamCMD resumes a timed-out download.
        std::error_code ec;
        const bool exists = fs::is_regular_file(target, ec);
        std::uint64_t present = exists ? fs::file_size(target, ec) : 0;
        if (preallocate) {
            present = exists ? marks[file.path] : 0;
        }
        // More bytes than the listed size cannot be a prefix of this file, so it starts again from
        // 0. An equal size counts as resumed, and nothing more is written.
        const bool resume = !ec && present > 0 && present <= file.size;
        if (!resume) {
            present = 0;
        }
        std::fstream out;
        if (preallocate) {
            if (!exists || !resume) {
                std::ofstream(target, std::ios::binary | std::ios::trunc).close();
                fs::resize_file(target, file.size);  // sized first, filled later: a sparse file
            }
            // Opening with both in and out does not truncate, and seekp goes to the mark. Append
            // mode would write behind the preallocated size instead.
            out.open(target, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(present));
        } else {
            out.open(target, std::ios::binary | std::ios::out | (resume ? std::ios::app : std::ios::trunc));
        }
        // Resumed bytes count toward limit but not toward the pace: with limit 100 and 60 bytes
        // present of a single 200-byte file, count becomes 40 and the first piece goes out without
        // a wait.
        written += present;
        std::uint64_t offset = present;
        while (offset < file.size && written < limit) {
            // Waiting for a point on a schedule counted from start, not for a fixed pause, keeps
            // the time spent writing from adding up: at 1000000 bytes per second, the piece after
            // 50000 new bytes is due at 50 ms.
            if (bytes_per_second > 0) {
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(written_now * 1000000 / bytes_per_second));
            }
            const auto count = std::min({piece_size, file.size - offset, limit - written});
            piece = pattern_bytes(item_id + "/" + file.path, offset, count);
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            out.flush();
            offset += count;
            written += count;
            written_now += count;
        }
        if (preallocate) {
            marks[file.path] = offset;
            write_state_patch(paths.state_patch, item_id, marks);
        }
        // Files after this one are not even created, so a limited download looks cut off in the
        // middle.
        if (written >= limit) {
            break;
        }
    }
    return written;
}

std::uint64_t bytes_in_download(const ItemPaths& paths, bool preallocate)
{
    std::uint64_t bytes = 0;
    if (preallocate) {
        std::error_code ec;
        if (fs::is_directory(paths.download_item, ec)) {
            for (const auto& [path, filled] : read_fill_marks(paths.state_patch)) {
                bytes += filled;
            }
        }
        return bytes;
    }
    // The error_code forms turn a missing folder into an empty walk, so an item not yet downloaded
    // gives 0.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(paths.download_item, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            bytes += it->file_size(ec);
        }
    }
    return bytes;
}

namespace {

// Copies one file at the pace, then removes the source: bytes move from one folder to the other.
void copy_file_slowly(const fs::path& from, const fs::path& to, std::uint64_t bytes_per_second)
{
    fs::create_directories(to.parent_path());
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // Needs a pace above 0, since the loop divides by it; move_to_content calls this only then.
    const auto piece_size = std::clamp<std::uint64_t>(bytes_per_second / 20, 1, PIECE);
    std::string piece(piece_size, '\0');
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t copied = 0;
    // The last read usually comes up short and fails the stream, yet its gcount bytes still have
    // to be written. The read after it gives gcount 0 and ends the loop.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(copied * 1000000 / bytes_per_second));
        out.write(piece.data(), in.gcount());
        out.flush();
        copied += static_cast<std::uint64_t>(in.gcount());
    }
    out.close();
    in.close();  // Windows removes no file that is open
    fs::remove(from);
}

}  // namespace

void move_to_content(const ItemPaths& paths, std::uint64_t bytes_per_second)
{
    const auto& content = paths.content_item;
    if (fs::is_symlink(content)) {
        // Write through the link; its target may not exist yet.
        if (!fs::exists(content)) {
            // exists follows the link, so only a link with a missing target gets here. A relative
            // target counts from the link's own folder, not from the working directory.
            auto target = fs::read_symlink(content);
            fs::create_directories(target.is_absolute() ? target : content.parent_path() / target);
        }
    } else {
        fs::remove_all(content);
        fs::create_directories(content);
    }
    for (auto it = fs::recursive_directory_iterator(paths.download_item);
         it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) {
            continue;
        }
        const fs::path to = content / fs::relative(it->path(), paths.download_item);
        if (bytes_per_second > 0) {
            copy_file_slowly(it->path(), to, bytes_per_second);
        } else {
            move_file(it->path(), to);
        }
    }
    // The walk moved regular files only, so the emptied folders are still there and go now.
    fs::remove_all(paths.download_item);
    fs::remove(paths.state_patch);
}

void make_empty_content(const ItemPaths& paths)
{
    if (!fs::is_symlink(paths.content_item)) {
        fs::create_directories(paths.content_item);
    }
    fs::remove_all(paths.download_item);
    fs::remove(paths.state_patch);
}

void write_app_manifest(const ItemPaths& paths, const std::string& app_id, const std::string& item_id,
                        std::uint64_t size)
{
    // Taken once, so that the update and touch times in the manifest agree.
    const auto now = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::ostringstream acf;
    acf << "\"AppWorkshop\"\n{\n"
        << "\t\"appid\"\t\t\"" << app_id << "\"\n"
        << "\t\"SizeOnDisk\"\t\t\"" << size << "\"\n"
        << "\t\"NeedsUpdate\"\t\t\"0\"\n"
        << "\t\"NeedsDownload\"\t\t\"0\"\n"
        << "\t\"TimeLastUpdated\"\t\t\"" << now << "\"\n"
        << "\t\"TimeLastAppRan\"\t\t\"0\"\n"
        << "\t\"WorkshopItemsInstalled\"\n\t{\n"
        << "\t\t\"" << item_id << "\"\n\t\t{\n"
        << "\t\t\t\"size\"\t\t\"" << size << "\"\n"
        << "\t\t\t\"timeupdated\"\t\t\"" << now << "\"\n"
        << "\t\t\t\"manifest\"\t\t\"" << manifest_id(item_id) << "\"\n"
        << "\t\t}\n\t}\n"
        << "\t\"WorkshopItemDetails\"\n\t{\n"
        << "\t\t\"" << item_id << "\"\n\t\t{\n"
        << "\t\t\t\"manifest\"\t\t\"" << manifest_id(item_id) << "\"\n"
        << "\t\t\t\"timeupdated\"\t\t\"" << now << "\"\n"
        << "\t\t\t\"timetouched\"\t\t\"" << now << "\"\n"
        << "\t\t}\n\t}\n}\n";
    fs::create_directories(paths.app_manifest.parent_path());
    std::ofstream(paths.app_manifest, std::ios::binary | std::ios::trunc) << acf.str();
}

bool app_manifest_is_corrupt(const ItemPaths& paths)
{
    std::ifstream in(paths.app_manifest, std::ios::binary);
    // No manifest is the normal state before a first download and is not corruption. An empty file
    // is, because first stays empty; the first word alone decides.
    if (!in) {
        return false;
    }
    std::string first;
    in >> first;
    return first != "\"AppWorkshop\"";
}

std::string manifest_id(const std::string& item_id)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : item_id) {
        // Unsigned arithmetic wraps by definition, so an item gets the same number in each run
        // without it being stored.
        hash = (hash ^ c) * 1099511628211ULL;
    }
    // The remainder is at most 8999999999999999999, so the sum lies between 1000000000000000000
    // and 9999999999999999999: 19 digits each time, and within 64 bits.
    return std::to_string(hash % 9000000000000000000ULL + 1000000000000000000ULL);
}

std::uint64_t total_size(const std::vector<ContentFile>& files)
{
    std::uint64_t total = 0;
    for (const auto& file : files) {
        total += file.size;
    }
    return total;
}

}  // namespace bkf::sim
