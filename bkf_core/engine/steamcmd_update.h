// SteamCMD's own update, which its bootstrapper runs before it reads any command (at the first
// start of a fresh SteamCMD, and when Valve publishes a new build):
//
//   [  0%] Checking for available update...
//   [----] Downloading update (0 of 43,472 KB)...
//   [ 38%] Downloading update (18,616 of 43,472 KB)...
//   [----] Extracting package...            (lines repeat)
//   [----] Update complete, launching Steamcmd...
//
// The console reader notes each line's meaning in the session; the progress pass shows it as a
// phase of its own with a percentage, and a run that stalls during it ends with a sentence about
// Valve's update servers rather than as a stalled Workshop download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/download_session.h"
#include "engine/engine_texts.h"

namespace bkf {

// What one bootstrapper line says.
struct BootstrapperLine {
    enum class Kind {
        checking,     // "Checking for available update(s)...", "... scheduling immediate update check"
        downloading,  // "Downloading update (N of M KB)..." (sizes set), "Download Complete." (none)
        installing,   // "Applying update...", "Extracting package...", "Installing update...", "Cleaning
                      // up..."
        finished,     // "Update complete, launching Steamcmd...", "Verifying installation..."
        noise,        // "ILocalize::AddFile() failed to load file ..."
    };
    Kind kind = Kind::noise;
    std::optional<std::uint64_t> done_kb;
    std::optional<std::uint64_t> total_kb;
};

// The meaning of a console line of the bootstrapper (an optional "[ 38%]" or "[----]" in front);
// nothing for any other line. Sizes may carry thousands separators ("43,472", "43.472", "43 472").
std::optional<BootstrapperLine> parse_bootstrapper_line(std::string_view line);

// Notes a console line in the session's update record: a bootstrapper line moves its stage, and
// any other line ends it (SteamCMD itself is running). Returns true for a bootstrapper line, which
// is no evidence of the download's failure (takes the session's lock).
bool note_bootstrapper_line(DownloadSession& session, std::string_view line);

// The progress pass: while SteamCMD updates itself the phase is `updating_steamcmd` with its
// message ("Updating SteamCMD (18.6 of 43.5 MB)...") and the update's own percentage; once the
// update is over the phase goes back to `starting` at 0 %. Returns true while the update is shown
// (the caller then leaves the percentage alone). Expects the session's lock to be held.
bool show_steamcmd_update_locked(DownloadSession& session, const TextLookup& t);

// True when SteamCMD is still checking for or installing its own update: a run that stalls then
// never reached the Workshop download (takes the session's lock).
bool in_steamcmd_update(const DownloadSession& session);

// "18.6": kilobytes as megabytes (1000 KB each, as the bootstrapper counts) with one decimal.
std::string megabytes_text(std::uint64_t kilobytes);

}  // namespace bkf
