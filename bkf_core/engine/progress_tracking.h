// Following SteamCMD from outside: its console lines, the new lines of its two logs and the bytes
// arriving in the item's runtime folders set the session's phase and message, byte counts,
// percentage and diagnostics (the evidence the failure signals read).
//
// Callers and locks:
// - `consume` and `parse_process_line` / `push_diagnostic`: the two reader threads of a SteamCMD
//   process, with no lock held (the manager's `consume` is a thin call to `consume`).
// - `refresh_progress` and the log parsers: the download worker, with no lock held.
// Each takes the session's lock only for its short updates; files are read, folders measured and
// texts looked up outside it. None takes the manager's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_session.h"
#include "engine/engine_texts.h"
#include "engine/log_reading.h"

namespace bkf {

// Highest percentage shown before the session completes.
inline constexpr double PROGRESS_CAP_RUNNING = 99.4;

// The paths of one session that progress tracking reads (from the runtime paths map).
struct ProgressPaths {
    std::filesystem::path content_log;
    std::filesystem::path workshop_log;
    std::filesystem::path runtime_download_item_root;
    std::filesystem::path runtime_content_root;
};

// Adds "[" source "] " + the cleaned line to the diagnostics ring (newest 40 kept); an empty
// cleaned line adds nothing.
void push_diagnostic(DownloadSession& session, std::string_view source, std::string_view line);

// Adds entries ("[" source "] " + cleaned line), oldest first, to the diagnostics ring under one
// lock (newest 40 kept).
void push_diagnostic_entries(DownloadSession& session, std::vector<std::string> entries);
// The ring entry of a cleaned line.
std::string diagnostic_entry(std::string_view source, std::string_view cleaned_line);

// True for a console line that reports a step that went well ("Loading Steam API...OK",
// "Waiting for license info...OK"): it stays in the ring but is no evidence of a failure.
bool is_success_step_line(std::string_view cleaned_line);

// One console line: into the ring, and `lastError` ("error"/"failed"), `lastWorkshopResult`
// ("success. downloaded item") and `lastSchedulerResult` ("missing decryption key").
void parse_process_line(DownloadSession& session, std::string_view source, std::string_view line);

// One line of logs/content_log.txt: step tokens, byte totals, the scheduler's result.
void parse_content_log(DownloadSession& session, std::string_view line, const TextLookup& t);

// One line of logs/workshop_log.txt: the item's result, and the failure causes the item's app
// reports on lines of their own ("Update canceled: ...", "Failed to get item info: ...").
void parse_workshop_log(DownloadSession& session, std::string_view line);

// The phase message of a run that carries on after Steam's timeout ("... (run 3)..."); no value
// on a download's first run.
std::optional<std::string> resumed_run_message(const DownloadSession& session, const TextLookup& t);

// The phase a list of step tokens selects: Committing, Downloading, Staging, Preallocating,
// Validating, Reconfiguring, in that priority; none when it names none of them.
std::optional<std::string_view> phase_of_steps(const std::vector<std::string>& tokens);

// Keeps SteamCMD's step tokens and sets the phase they select (with none, the phase stays) and its
// message (downloading on a resumed run: the run's message); after a cancellation the phase and
// message are left alone.
void set_phase(DownloadSession& session, const std::vector<std::string>& tokens, const TextLookup& t);

// Whether a pass measures the bytes on disk, or keeps the count of the pass before (walking a large
// item is the costly part of a pass, so the caller may space the walks out).
enum class DiskMeasure { walk, keep };

// How long after a pass that walked the item's folders (and took `walk_took`) the next walk comes:
// a hundred times as long as the walk, so measuring a large item costs about 1 % of a core, but at
// most 30 s and at most a third of the stall limit, so that a slow disk never looks like a stall.
std::chrono::steady_clock::duration disk_walk_spacing(std::chrono::steady_clock::duration walk_took,
                                                      std::chrono::milliseconds stall_limit);

// One pass: new log lines, bytes on disk, percentage (never down, at most 99.4 until completed).
// The pass after SteamCMD's exit includes the logs' last lines without a line end.
void refresh_progress(DownloadSession& session, const ProgressPaths& paths, const TextLookup& t,
                      LogTail tail = LogTail::hold, DiskMeasure disk = DiskMeasure::walk);

// How a reader answers SteamCMD's prompts during one run.
struct ConsolePrompts {
    bool account_mode = false;  // the run logs in with an account profile
    std::string guard_code;     // stripped; empty in anonymous mode
    std::string password;       // stripped; typed at SteamCMD's password prompt, masked everywhere else
    // Writes text to the process's standard input when it is open and the process runs; errors ignored.
    std::function<void(const std::string&)> write_input;
    // Terminates the process when it still runs; errors ignored.
    std::function<void()> terminate;
};

// One console line of a running SteamCMD: tracked as above, and a prompt for a Steam Guard or
// two-factor code is answered with the code (or, without one, the run is stopped with
// "Steam Guard code required"); a password prompt in account mode is answered with the password
// (the answered prompt is no evidence of a refused login, so it is not kept), or without one stops
// the run with "Steam password required". The password and code never reach the diagnostics.
void consume(DownloadSession& session, std::string_view source, std::string_view line,
             const ConsolePrompts& prompts);

}  // namespace bkf
