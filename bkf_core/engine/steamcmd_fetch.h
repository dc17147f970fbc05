// Fetching Valve's SteamCMD when none is found: its archive for this platform is downloaded,
// unpacked into a scratch folder beside the target and renamed into place, so an interrupted fetch
// (a cut connection, a full disk, the program killed) leaves the old state or the whole new
// SteamCMD, never half of one; the next fetch clears what an interrupted one left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/engine_texts.h"
#include "storage/archive_unpack.h"

namespace bkf {

class HttpClient;

// Valve's download host and path of the SteamCMD archives.
inline constexpr std::string_view VALVE_STEAMCMD_BASE_URL =
    "https://steamcdn-a.akamaihd.net/client/installer/";

// The most bytes the archive itself may have (Valve's are a few megabytes).
inline constexpr std::uint64_t STEAMCMD_ARCHIVE_LIMIT = 64ULL * 1024 * 1024;

// BKF_STEAMCMD_URL when set and not empty, else Valve's archive for this platform.
std::string steamcmd_archive_url();

// Whether SteamCMD may be fetched from this address: HTTPS, whose certificate vouches for the server,
// or plain HTTP to this computer (127.0.0.1, localhost, [::1]). The program runs what it fetches, so
// an address anyone on the way could answer is refused, also as the end of a redirect.
bool steamcmd_source_allowed(std::string_view url);

// A fetch that failed; the text is the user's sentence.
class SteamcmdFetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SteamcmdFetchHooks {
    // Asked between chunks; true stops the fetch with DownloadCancelled (nothing is left behind).
    std::function<bool()> cancelled;
    // The bytes received so far and the archive's size (0 while not known).
    std::function<void(std::uint64_t received, std::uint64_t total)> on_progress;
};

// Downloads the archive from `url`, unpacks it and puts the SteamCMD folder at `target` (replacing
// what is there). Throws SteamcmdFetchError with one sentence from `t`: no connection (with the
// reason after it), not enough space, not a SteamCMD archive, an entry that leaves the folder, an
// archive past its limits. DownloadCancelled passes through.
void fetch_steamcmd(HttpClient& http, const TextLookup& t, const std::string& url,
                    const std::filesystem::path& target, const SteamcmdFetchHooks& hooks = {},
                    const UnpackLimits& limits = {});

}  // namespace bkf
