// Valve's SteamCMD archives (`/client/installer/steamcmd_linux.tar.gz`, `/client/installer/steamcmd.zip`),
// built from the fake SteamCMD's folder, or taken from the catalog's installer folder.
#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "server/sim_server.h"

namespace bkf::sim {

namespace {

namespace fs = std::filesystem;

constexpr const char* TAR_NAME = "steamcmd_linux.tar.gz";
constexpr const char* ZIP_NAME = "steamcmd.zip";

// Write callback for libarchive: user is the string given to archive_write_open, and returning the
// full size reports that everything was taken.
la_ssize_t append_bytes(archive*, void* user, const void* data, size_t size)
{
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// Gives an empty string for a file that cannot be opened; no error is raised.
std::string read_whole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fake SteamCMD's program and folders as Valve packs them: names relative to the folder,
// permission bits kept; the fake's own run marks left out.
std::string build_archive(const fs::path& folder, bool zip)
{
    std::string out;
    archive* writer = archive_write_new();
    // Format and filter have to be chosen before the archive is opened. Zip compresses its entries
    // itself, while tar needs the separate gzip filter.
    if (zip) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
    }
    archive_write_open(writer, &out, nullptr, &append_bytes, nullptr);
    std::vector<fs::path> files;
    // Programs that are not in the folder are skipped, so a build for one platform can still be
    // packed.
    for (const char* name : {"steamcmd.sh", "steamcmd.exe"}) {
        if (fs::is_regular_file(folder / name)) {
            files.push_back(folder / name);
        }
    }
    for (const char* dir : {"linux32", "linux64", "package", "public", "bin"}) {
        std::error_code ec;
        // A missing folder sets ec, which skips the loop; an error while walking ends that
        // folder's listing early instead of throwing.
        for (fs::recursive_directory_iterator it(folder / dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file() && it->path().filename() != "sim-bootstrap-updated.txt") {
                files.push_back(it->path());
            }
        }
    }
    for (const fs::path& file : files) {
        const std::string bytes = read_whole(file);
        archive_entry* entry = archive_entry_new();
        // generic_string gives forward slashes on Windows too, so a file in linux32 is stored as
        // "linux32/NAME" on every platform.
        archive_entry_set_pathname(entry, fs::relative(file, folder).generic_string().c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, static_cast<int>(fs::status(file).permissions() & fs::perms::mask));
        // The size goes into the entry's header, so it must be known before the header is written;
        // this is why each file is read whole first.
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and whatever the compressor still holds into out, so
    // it must come before the string is returned.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// Built once per server, on the first request.
const std::string& fake_archive(bool zip)
{
    static std::mutex mutex;
    static std::optional<std::string> tar;
    static std::optional<std::string> zip_file;
    // Held while building, so simultaneous first requests wait for one build instead of each
    // starting their own. The returned reference stays usable after the lock is released because a
    // built archive is not changed again.
    std::lock_guard guard(mutex);
    std::optional<std::string>& built = zip ? zip_file : tar;
    if (!built) {
        built = build_archive(BKF_FAKE_STEAMCMD_DIR, zip);
    }
    return *built;
}

// Both sources end up as one complete string in memory, which the provider then sends in pieces at
// the installer's pace.
void answer_installer(SimServer& sim, const std::string& name, httplib::Response& res)
{
    const Installer& installer = sim.catalog().installer;
    // Owned by the provider as well, since it goes on reading the bytes after this function has
    // returned.
    auto body = std::make_shared<std::string>();
    if (installer.folder.empty()) {
        *body = fake_archive(name == ZIP_NAME);
    } else {
        const fs::path file = fs::path(installer.folder) / name;
        if (!fs::is_regular_file(file)) {
            res.status = 404;
            res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
            return;
        }
        *body = read_whole(file);
    }
    const std::uint64_t pace = installer.bytes_per_second;
    auto stop = sim.stop_flag();
    // Kept behind a pointer so that all calls of the provider share one start time, which the
    // first call sets.
    auto start = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    res.set_content_provider(
        body->size(), "application/octet-stream",
        [body, pace, stop, start](size_t offset, size_t length, httplib::DataSink& sink) {
            if (!*start) {
                *start = std::chrono::steady_clock::now();
            }
            std::size_t count = std::min<std::size_t>(length, 64 * 1024);
            if (pace > 0) {
                // Each piece is a twentieth of a second's worth, at least one byte. At 1000000
                // bytes per second a piece is 50000 bytes, and the second one is due 50 ms after
                // the start.
                count = std::min<std::size_t>(count, std::max<std::uint64_t>(1, pace / 20));
                const auto due = **start + std::chrono::microseconds(offset * 1000000ULL / pace);
                while (std::chrono::steady_clock::now() < due) {
                    if (stop->load()) {
                        return false;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            // Checked again after the wait, so a body without a pace also breaks off when the
            // server stops.
            return !stop->load() && sink.write(body->data() + offset, count);
        });
}

}  // namespace

// Registers one handler per archive name; each keeps its own copy of the name and a reference to
// sim, which must stay alive while requests are served.
void add_installer_routes(httplib::Server& server, SimServer& sim)
{
    for (const char* name : {TAR_NAME, ZIP_NAME}) {
        server.Get(std::string("/client/installer/") + name,
                   [&sim, name = std::string(name)](const httplib::Request&, httplib::Response& res) {
                       answer_installer(sim, name, res);
                   });
    }
}

}  // namespace bkf::sim
