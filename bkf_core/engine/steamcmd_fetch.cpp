/*
 * Brings a SteamCMD folder into place from a download address. The address is checked before the
 * request and again when a response arrives, since a redirect may have ended somewhere else. The
 * archive, the unpacked files and the replaced folder lie beside the target under names held by
 * one Scratch object, whose destructor removes them however the fetch ends. The target itself is
 * touched only by the two renames at the end, after the unpacked folder has been found to hold the
 * program. Known failures on the way become a SteamcmdFetchError with a sentence from the text
 * lookup.
 */
#include "engine/steamcmd_fetch.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core_constants.h"
#include "engine/steamcmd_location.h"
#include "i18n/text_placeholders.h"
#include "net/http_client.h"
#include "platform/known_folders.h"
#include "storage/file_ops.h"
#include "text/os_error.h"
#include "text/path_text.h"
#include "text/text_helpers.h"

namespace bkf {

namespace fs = std::filesystem;

std::string steamcmd_archive_url()
{
    // A value of nothing but whitespace counts as unset and falls through to the built-in address.
    // The configured address is not checked here; fetch_steamcmd does that.
    if (auto configured = platform::environment_variable("BKF_STEAMCMD_URL")) {
        std::string trimmed = trim_whitespace(*configured);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return std::string(VALVE_STEAMCMD_BASE_URL) + std::string(STEAMCMD_ARCHIVE_NAME);
}

bool steamcmd_source_allowed(std::string_view url)
{
    const std::string lower = ascii_lower(url);
    if (lower.starts_with("https://")) {
        return true;
    }
    constexpr std::string_view HTTP = "http://";
    if (!lower.starts_with(HTTP)) {
        return false;
    }
    std::string_view authority = std::string_view(lower).substr(HTTP.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);  // a user name before the host
    }
    const std::string_view host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                             : authority.substr(0, authority.find(':'));
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

namespace {

// `+=` appends without a separator, so "x/steamcmd" and ".unpack" give the sibling
// "x/steamcmd.unpack" and not an entry inside the target.
fs::path beside(const fs::path& target, std::string_view suffix)
{
    fs::path path = target;
    path += path_from_utf8(suffix);
    return path;
}

std::string megabytes(std::uint64_t bytes)
{
    // Rounds down: 64 * 1024 * 1024 bytes give "64 MB", anything under 1024 * 1024 gives "0 MB".
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// The scratch entries of one fetch; whatever is left of them goes when the fetch ends, and when
// the next one begins (after a fetch cut short by the program's end).
struct Scratch {
    explicit Scratch(const fs::path& target)
        : download(beside(target, ".download")),
          unpack(beside(target, ".unpack")),
          old(beside(target, ".old"))
    {
        clear();
    }
    ~Scratch()
    {
        // The destructor also runs while a fetch error is being thrown; a second exception leaving
        // it would end the program.
        try {
            clear();
        } catch (...) {
        }
    }
    void clear() const
    {
        for (const fs::path& path : {download, unpack, old}) {
            remove_path_safe(path);
        }
    }
    fs::path download;
    fs::path unpack;
    fs::path old;
};

bool is_disk_full(std::string_view text)
{
    // Goes by wording: the text must contain the generic category's own message for ENOSPC, else
    // the error gets the general sentence.
    return text.find(std::generic_category().message(ENOSPC)) != std::string_view::npos;
}

}  // namespace

void fetch_steamcmd(HttpClient& http, const TextLookup& t, const std::string& url, const fs::path& target,
                    const SteamcmdFetchHooks& hooks, const UnpackLimits& limits)
{
    const fs::path folder = target.parent_path();
    // Each sentence for the user is built here; the path it names is the target's parent folder,
    // not the target.
    const auto sentence = [&](std::string_view key) {
        return fill_placeholder(fill_placeholder(t(key), "url", redact_url(url)), "path",
                                path_to_utf8(folder));
    };
    const auto no_space = [&] { return SteamcmdFetchError(sentence("steamCmdFetchNoSpace")); };
    const auto too_large = [&](std::uint64_t limit) {
        return SteamcmdFetchError(
            fill_placeholder(sentence("steamCmdFetchTooLarge"), "limit", megabytes(limit)));
    };
    const auto insecure = [&] {
        return SteamcmdFetchError(fill_placeholder(sentence("steamCmdFetchFailed"), "error",
                                                   "only an HTTPS address is used for a program to run"));
    };
    // Comes before any folder is made, so a refused address leaves the disk as it was.
    if (!steamcmd_source_allowed(url)) {
        throw insecure();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        throw SteamcmdFetchError(fill_placeholder(sentence("steamCmdFetchFailed"), "error", ec.message()));
    }
    const Scratch scratch(target);

    // Shared by the two hooks below: the response sets it, each progress call passes it on. It
    // stays 0 without a content-length header, and strtoull also gives 0 for text that is no
    // number.
    std::uint64_t total = 0;
    DownloadHooks download_hooks;
    download_hooks.cancelled = hooks.cancelled;
    download_hooks.max_bytes = STEAMCMD_ARCHIVE_LIMIT;
    // From an HTTPS address no redirect leads to plain HTTP, where anyone on the way could answer.
    download_hooks.https_redirects_only = ascii_lower(url).starts_with("https://");
    download_hooks.on_response = [&](const HttpResponse& response) {
        // Where a redirect ended: the body comes from there.
        if (!steamcmd_source_allowed(response.url)) {
            throw insecure();
        }
        if (const auto length = response.header("content-length")) {
            total = std::strtoull(length->c_str(), nullptr, 10);
        }
    };
    download_hooks.on_progress = [&](std::uint64_t received) {
        if (hooks.on_progress) {
            hooks.on_progress(received, total);
        }
    };
    try {
        http.download_to_file(url, scratch.download, HttpTimeouts{}, download_hooks);
    } catch (const HttpBodyTooLarge&) {
        throw too_large(STEAMCMD_ARCHIVE_LIMIT);
    } catch (const HttpError& error) {
        throw SteamcmdFetchError(fill_placeholder(sentence("steamCmdFetchFailed"), "error", error.what()));
    } catch (const OsError& error) {
        if (is_disk_full(error.what())) {
            throw no_space();
        }
        throw SteamcmdFetchError(fill_placeholder(sentence("steamCmdFetchFailed"), "error", error.what()));
    }

    try {
        unpack_archive(scratch.download, scratch.unpack, limits);
    } catch (const ArchiveError& error) {
        // write_failed has no sentence of its own: it leaves the switch for the general one, which
        // carries the error's text. The limit named for too_large is the one for unpacking, not
        // the download's.
        switch (error.kind()) {
            case ArchiveError::Kind::not_archive:
                throw SteamcmdFetchError(sentence("steamCmdFetchNotArchive"));
            case ArchiveError::Kind::unsafe:
                throw SteamcmdFetchError(sentence("steamCmdFetchUnsafe"));
            case ArchiveError::Kind::too_large:
                throw too_large(limits.max_bytes);
            case ArchiveError::Kind::no_space:
                throw no_space();
            case ArchiveError::Kind::write_failed:
                break;
        }
        throw SteamcmdFetchError(fill_placeholder(sentence("steamCmdFetchFailed"), "error", error.what()));
    }
    // An archive can unpack without error and still be something else. Asking before the renames
    // keeps it from replacing a SteamCMD that works.
    if (!holds_steamcmd(scratch.unpack)) {
        throw SteamcmdFetchError(sentence("steamCmdFetchNotArchive"));
    }
    remove_path_safe(scratch.download);
    // Into place: the old folder aside, the new one in (one rename each), the old one removed. Cut
    // short between the two renames, no SteamCMD is there and the next start fetches again.
    try {
        // A folder can't be renamed onto one that has files in it, so an existing target moves
        // aside first; on a first fetch there is none and this step is skipped.
        if (path_entry_exists(target)) {
            fs::rename(target, scratch.old);
        }
        fs::rename(scratch.unpack, target);
    } catch (const fs::filesystem_error& error) {
        throw SteamcmdFetchError(fill_placeholder(sentence("steamCmdFetchFailed"), "error", error.what()));
    }
}

}  // namespace bkf
