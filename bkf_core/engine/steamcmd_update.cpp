/*
 * Turns the bootstrapper's console lines into a stage with sizes, and that into the phase, message
 * and percentage of a download session. The two halves meet in `session.steamcmd_update`:
 * note_bootstrapper_line writes it under the session's lock, and show_steamcmd_update_locked reads
 * it later with the lock already held by its caller. A line is first parsed without touching the
 * session, so the parsing needs no lock.
 */
#include "engine/steamcmd_update.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "i18n/text_placeholders.h"
#include "text/text_helpers.h"

namespace bkf {

namespace {

// The text after a "[ 38%]" or "[----]" mark (or the whole line without one), trimmed.
std::string_view without_mark(std::string_view line)
{
    const auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        return text;
    };
    line = trim(line);
    // A mark is six characters with the brackets at 0 and 5, which "[----]", "[ 38%]" and "[100%]"
    // all fit. The second trim below takes the space after it.
    if (line.size() >= 6 && line[0] == '[' && line[5] == ']') {
        line.remove_prefix(6);
    }
    return trim(line);
}

// A size with optional thousands separators: "43,472", "43.472", "43 472", "13973".
std::optional<std::uint64_t> kilobytes(std::string_view text)
{
    std::uint64_t value = 0;
    bool digits = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // (UINT64_MAX - 9) / 10 is the largest value that can still take one more digit, even
            // a 9, without overflowing.
            if (value > (UINT64_MAX - 9) / 10) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            digits = true;
        } else if (c != ',' && c != '.' && c != ' ' && c != '\'') {
            // Separators are skipped wherever they stand, so "43.472" is 43472 and never a
            // fraction; any other character makes the size unreadable.
            return std::nullopt;
        }
    }
    // Empty text or bare separators give nothing, not 0.
    return digits ? std::optional(value) : std::nullopt;
}

// "Downloading update (N of M KB)..." -> N and M.
std::optional<BootstrapperLine> download_line(std::string_view text)
{
    constexpr std::string_view START = "Downloading update (";
    const auto of = text.find(" of ", START.size());
    const auto unit = text.find(" KB)", START.size());
    if (of == std::string_view::npos || unit == std::string_view::npos || unit < of) {
        return BootstrapperLine{BootstrapperLine::Kind::downloading, std::nullopt, std::nullopt};
    }
    // For "(18,616 of 43,472 KB)" the first piece runs up to " of " and the second starts 4
    // characters later, up to " KB)". Both sizes are set or neither is; note_bootstrapper_line
    // relies on this when it reads `done_kb` after testing only `total_kb`.
    const auto done = kilobytes(text.substr(START.size(), of - START.size()));
    const auto total = kilobytes(text.substr(of + 4, unit - of - 4));
    if (!done || !total) {
        return BootstrapperLine{BootstrapperLine::Kind::downloading, std::nullopt, std::nullopt};
    }
    return BootstrapperLine{BootstrapperLine::Kind::downloading, done, total};
}

}  // namespace

std::optional<BootstrapperLine> parse_bootstrapper_line(std::string_view line)
{
    using Kind = BootstrapperLine::Kind;
    const std::string_view text = without_mark(line);
    // Tried before the table because only this line carries sizes. "Download Complete." does not
    // match it and is found below.
    if (text.starts_with("Downloading update (")) {
        return download_line(text);
    }
    static constexpr std::array<std::pair<std::string_view, Kind>, 10> STARTS{{
        {"Checking for available update", Kind::checking},
        {"Looks like steam didn't shutdown cleanly", Kind::checking},
        {"Download Complete.", Kind::downloading},
        {"Applying update...", Kind::installing},
        {"Extracting package...", Kind::installing},
        {"Installing update...", Kind::installing},
        {"Cleaning up...", Kind::installing},
        {"Update complete, launching", Kind::finished},
        {"Verifying installation...", Kind::finished},
        {"ILocalize::AddFile() failed", Kind::noise},
    }};
    for (const auto& [start, kind] : STARTS) {
        if (text.starts_with(start)) {
            return BootstrapperLine{kind, std::nullopt, std::nullopt};
        }
    }
    return std::nullopt;
}

bool note_bootstrapper_line(DownloadSession& session, std::string_view line)
{
    using Stage = SteamcmdUpdate::Stage;
    const std::optional<BootstrapperLine> parsed = parse_bootstrapper_line(line);
    std::lock_guard guard(session.lock);
    SteamcmdUpdate& update = session.steamcmd_update;
    if (!parsed) {
        // A blank line says nothing about the update and leaves the record alone, though it too
        // returns false.
        if (!collapse_whitespace(line).empty()) {
            update = {};
        }
        return false;
    }
    switch (parsed->kind) {
        case BootstrapperLine::Kind::checking:
            // A check after an update is the new SteamCMD's: the update itself is over.
            update = {Stage::checking, 0, 0};
            break;
        case BootstrapperLine::Kind::downloading:
            update.stage = Stage::updating;
            // A total of 0 is not stored, which keeps the later division from dividing by it. Done
            // is capped at the total, so "50 of 40" is kept as 40 of 40 and the percentage can't
            // pass 100.
            if (parsed->total_kb && *parsed->total_kb > 0) {
                update.total_kb = *parsed->total_kb;
                update.done_kb = std::min(*parsed->done_kb, *parsed->total_kb);
            } else if (update.total_kb > 0) {
                update.done_kb = update.total_kb;  // "Download Complete."
            }
            break;
        // The sizes stay as they were, so the last download figures remain on show while packages
        // are extracted.
        case BootstrapperLine::Kind::installing:
            update.stage = Stage::updating;
            break;
        case BootstrapperLine::Kind::finished:
            update = {};
            break;
        // Changes nothing, but still returns true, so such a line does not end the update.
        case BootstrapperLine::Kind::noise:
            break;
    }
    return true;
}

std::string megabytes_text(std::uint64_t kilobytes)
{
    // Rounds to the nearest tenth in whole numbers: 18616 gives 18666 / 100 = 186, shown as
    // "18.6"; 43472 gives 435, shown as "43.5".
    const std::uint64_t tenths = (kilobytes + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

bool show_steamcmd_update_locked(DownloadSession& session, const TextLookup& t)
{
    const SteamcmdUpdate& update = session.steamcmd_update;
    // A run being cancelled or no longer running keeps the phase and message it has.
    if (session.cancel_requested || session.state != STATE_RUNNING) {
        return false;
    }
    if (update.stage != SteamcmdUpdate::Stage::updating) {
        // Only the first pass after the update finds this phase, so the reset happens once and
        // can't overwrite what the download shows later. The `checking` stage comes this way too
        // and is not shown as an update.
        if (session.phase == PHASE_UPDATING_STEAMCMD) {
            // The update is over: the Workshop download starts from nothing.
            session.phase = PHASE_STARTING;
            session.phase_message = t(phase_message_key(PHASE_STARTING));
            session.progress_mode = PROGRESS_INDETERMINATE;
            session.progress_percent = 0.0;
        }
        return false;
    }
    session.phase = PHASE_UPDATING_STEAMCMD;
    if (update.total_kb > 0) {
        session.phase_message = fill_placeholder(
            fill_placeholder(t("updatingSteamCmdProgress"), "done", megabytes_text(update.done_kb)), "total",
            megabytes_text(update.total_kb));
        session.progress_mode = PROGRESS_DETERMINATE;
        // Taken from the sizes, not from the mark in front of the line: 18616 of 43472 KB shows
        // about 42.8.
        session.progress_percent =
            static_cast<double>(update.done_kb) / static_cast<double>(update.total_kb) * 100.0;
    } else {
        session.phase_message = t(phase_message_key(PHASE_UPDATING_STEAMCMD));
        session.progress_mode = PROGRESS_INDETERMINATE;
        session.progress_percent = 0.0;
    }
    return true;
}

bool in_steamcmd_update(const DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    // Wider than what show_steamcmd_update_locked shows: `checking` counts here as well.
    return session.steamcmd_update.stage != SteamcmdUpdate::Stage::none;
}

}  // namespace bkf
