// Console, log and disk tracking of a SteamCMD run.
#include "engine/progress_tracking.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "engine/log_batch.h"
#include "engine/steamcmd_update.h"
#include "i18n/text_placeholders.h"
#include "storage/file_ops.h"
#include "text/text_helpers.h"

namespace bkf {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool ends_with(std::string_view text, std::string_view end)
{
    // The size test has to come first: with a longer `end` the unsigned subtraction would wrap
    // round and substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Calls `read` with each line of the text: split at "\n", a "\r" before it dropped, empty lines
// skipped.
template <typename Read>
void for_each_line(std::string_view text, Read read)
{
    std::size_t start = 0;
    while (start < text.size()) {
        // When no line end is left, find gives npos and min turns it into the text's size, so a
        // last line without "\n" is read too. "a\r\n\nb" yields "a" and "b".
        const auto end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            read(line);
        }
        start = end + 1;
    }
}

// Each occurrence of a secret replaced by asterisks.
std::string mask(std::string text, const std::string& secret)
{
    // An empty secret would be found at every position, and the loop below would insert asterisks
    // without end.
    if (secret.empty()) {
        return text;
    }
    // The search goes on behind the three asterisks just written; a secret that is itself "*"
    // would otherwise be found in its own mask again and again.
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3)) {
        text.replace(pos, secret.size(), "***");
    }
    return text;
}

}  // namespace

std::optional<std::string_view> phase_of_steps(const std::vector<std::string>& tokens)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> PRIORITY{{
        {"Committing", PHASE_COMMITTING},
        {"Downloading", PHASE_DOWNLOADING},
        {"Staging", PHASE_STAGING},
        {"Preallocating", PHASE_PREALLOCATING},
        {"Validating", PHASE_VALIDATING},
        {"Reconfiguring", PHASE_RECONFIGURING},
    }};
    // The table's order decides, not the order of the tokens: {"Reconfiguring", "Downloading"}
    // selects downloading. A token has to match a table entry as a whole.
    for (const auto& [token, mapped] : PRIORITY) {
        if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) {
            return mapped;
        }
    }
    return std::nullopt;
}

void push_diagnostic_entries(DownloadSession& session, std::vector<std::string> entries)
{
    if (entries.empty()) {
        return;
    }
    std::lock_guard guard(session.lock);
    auto& ring = session.diagnostics.process_output;
    for (auto& entry : entries) {
        ring.push_back(std::move(entry));
    }
    // Trimming follows the whole batch: with 38 entries held and 5 added, the 3 oldest go. A batch
    // longer than the ring keeps only its own newest entries.
    while (ring.size() > DIAGNOSTICS_RING_SIZE) {
        ring.pop_front();
    }
}

std::string diagnostic_entry(std::string_view source, std::string_view cleaned)
{
    std::string entry;
    // The 3 stands for the two brackets and the space, so the entry is built with one allocation
    // at most.
    entry.reserve(source.size() + 3 + cleaned.size());
    entry.append("[").append(source).append("] ").append(cleaned);
    return entry;
}

void push_diagnostic(DownloadSession& session, std::string_view source, std::string_view line)
{
    const std::string cleaned = normalise_reason(line);
    if (cleaned.empty()) {
        return;
    }
    push_diagnostic_entries(session, {diagnostic_entry(source, cleaned)});
}

bool is_success_step_line(std::string_view cleaned_line)
{
    return ends_with(cleaned_line, "...OK") || ends_with(cleaned_line, "OK.");
}

void parse_process_line(DownloadSession& session, std::string_view source, std::string_view line)
{
    const std::string cleaned = normalise_reason(line);
    if (cleaned.empty()) {
        return;
    }
    // This takes and releases the session's lock by itself, so it has to run before the guard
    // below is taken.
    push_diagnostic(session, source, cleaned);
    // A line such as "Checking for errors...OK" contains "error" and would otherwise be stored as
    // the last error.
    if (is_success_step_line(cleaned)) {
        return;
    }
    const std::string lowered = to_lower(cleaned);
    std::lock_guard guard(session.lock);
    // The three tests are independent, so one line can set several fields: "ERROR! Missing
    // decryption key" sets both the last error and the scheduler result. A later match overwrites
    // an earlier one.
    if (contains(lowered, "error") || contains(lowered, "failed")) {
        session.diagnostics.last_error = cleaned;
    }
    if (contains(lowered, "success. downloaded item")) {
        session.diagnostics.last_workshop_result = "OK";
    }
    if (contains(lowered, "missing decryption key")) {
        session.diagnostics.last_scheduler_result = "Missing decryption key";
    }
}

void parse_content_log(DownloadSession& session, std::string_view line, const TextLookup& t)
{
    // A batch of one line, applied in the same order as in refresh_progress: the steps first, then
    // the rest.
    LogBatch batch(session);
    batch.read_content_line(line);
    batch.apply_steps(session, t);
    batch.apply(session);
}

void parse_workshop_log(DownloadSession& session, std::string_view line)
{
    LogBatch batch(session);
    batch.read_workshop_line(line);
    batch.apply(session);
}

std::optional<std::string> resumed_run_message(const DownloadSession& session, const TextLookup& t)
{
    int run = 1;
    {
        // Only the number is copied under the lock; the text lookup follows after its release.
        std::lock_guard guard(session.lock);
        run = session.download_run;
    }
    if (run <= 1) {
        return std::nullopt;
    }
    return fill_placeholder(t("resumingDownload"), "run", std::to_string(run));
}

void set_phase(DownloadSession& session, const std::vector<std::string>& tokens, const TextLookup& t)
{
    std::string phase;
    bool direct_output = false;
    {
        // First of two short locks: the tokens are stored even when the run was cancelled, and the
        // current phase is copied as the fallback for tokens that select none. The message is then
        // looked up with the lock free.
        std::lock_guard guard(session.lock);
        session.phase_tokens = tokens;
        phase = session.phase;
        direct_output = session.direct_output;
    }
    if (const auto mapped = phase_of_steps(tokens)) {
        phase = *mapped;
    }
    // With the junction in place the files land in the item folder while SteamCMD commits them,
    // so the step reads as preparing them rather than moving them.
    const std::string_view key = (phase == PHASE_COMMITTING && direct_output)
                                     ? phase_message_key(PHASE_STAGING)
                                     : phase_message_key(phase);
    std::string message = t(key);
    if (phase == PHASE_DOWNLOADING) {
        // On a first run there is no resumed message, and value_or keeps the ordinary downloading
        // text.
        message = resumed_run_message(session, t).value_or(message);
    }
    std::lock_guard guard(session.lock);
    // Checked under the second lock, because a cancellation may arrive while the message is being
    // looked up; writing the phase then would replace what the cancellation shows.
    if (session.cancel_requested) {
        return;
    }
    session.phase = phase;
    session.phase_message = message;
    session.notify_changed();
}

std::chrono::steady_clock::duration disk_walk_spacing(std::chrono::steady_clock::duration walk_took,
                                                      std::chrono::milliseconds stall_limit)
{
    constexpr int SPACING = 100;
    constexpr auto LONGEST = std::chrono::seconds(30);
    // With a stall limit of 60 s, a walk of 50 ms gives 5 s, and a walk of 0.5 s gives 50 s, cut
    // to 20 s by the third of the limit. The type is spelled out because the three values have
    // different duration types, which min could not deduce.
    return std::min<std::chrono::steady_clock::duration>({walk_took * SPACING, LONGEST, stall_limit / 3});
}

void refresh_progress(DownloadSession& session, const ProgressPaths& paths, const TextLookup& t, LogTail tail,
                      DiskMeasure disk)
{
    LogOffsets offsets;
    {
        // The offsets are copied so that the files are read without the lock. What read_log_pieces
        // returns is stored below as the start of the next pass.
        std::lock_guard guard(session.lock);
        offsets = session.log_offsets;
    }
    // A blank line names neither the app nor the item, so none is looked at further.
    LogBatch batch(session);
    const std::uint64_t content_offset =
        read_log_pieces(paths.content_log, offsets.content, tail, [&](std::string_view piece) {
            for_each_line(piece, [&](std::string_view line) { batch.read_content_line(line); });
        });
    const std::uint64_t workshop_offset =
        read_log_pieces(paths.workshop_log, offsets.workshop, tail, [&](std::string_view piece) {
            for_each_line(piece, [&](std::string_view line) { batch.read_workshop_line(line); });
        });
    {
        std::lock_guard guard(session.lock);
        session.log_offsets.content = content_offset;
        session.log_offsets.workshop = workshop_offset;
    }
    // Applied before anything is computed, so the phase and the byte totals read further down
    // already include this pass's log lines.
    batch.apply_steps(session, t);
    batch.apply(session);

    std::optional<platform::TreeMeasure> downloading;
    std::optional<platform::TreeMeasure> delivered;
    // With DiskMeasure::keep both optionals stay empty, and the block below leaves the earlier
    // figures alone. The walks can be slow, so they are done before the lock is taken.
    if (disk == DiskMeasure::walk) {
        downloading = directory_measure(paths.runtime_download_item_root);
        delivered = directory_measure(paths.runtime_content_root);
    }

    std::lock_guard guard(session.lock);
    // The byte count becomes the largest of the two folders and the previous count, not their sum.
    // With 300 in the download folder, 100 delivered and 350 counted before, it stays at 350, so
    // it does not fall when the download folder empties.
    if (downloading && delivered) {
        session.downloading_disk = *downloading;
        session.delivered_disk = *delivered;
        // What the disk holds, not what the files were sized to: SteamCMD may size a file before it
        // fills it.
        session.progress_bytes =
            std::max({static_cast<std::int64_t>(downloading->filled),
                      static_cast<std::int64_t>(delivered->filled), session.progress_bytes});
    }
    // While the update is shown, the pass ends here, and the progress mode and percentage stay as
    // they were.
    if (show_steamcmd_update_locked(session, t)) {
        session.updated_at = unix_time_now();
        session.notify_changed();
        return;
    }
    // The expected size only grows: the item's listed size is a floor under any total already in
    // the session.
    session.expected_bytes = std::max(session.expected_bytes, session.item.file_size_bytes);
    const bool completed = session.state == STATE_COMPLETED;
    const bool moving = session.phase == PHASE_DOWNLOADING || session.phase == PHASE_COMMITTING ||
                        session.phase == PHASE_STAGING;
    // In a moving phase a known size is enough, so the bar starts at 0 % instead of showing as
    // indeterminate until the first bytes arrive.
    if (session.expected_bytes > 0 && (session.progress_bytes > 0 || moving)) {
        session.progress_mode = PROGRESS_DETERMINATE;
        const double raw = static_cast<double>(session.progress_bytes) /
                           static_cast<double>(std::max<std::int64_t>(1, session.expected_bytes)) * 100.0;
        const double cap = completed ? 100.0 : PROGRESS_CAP_RUNNING;
        // The inner max keeps the percentage from falling, the outer min applies the cap. 500 of
        // 2000 bytes is 25 %, but an earlier 40 % stays; 1990 of 2000 is 99.5 %, shown as 99.4
        // while running.
        session.progress_percent = std::min(cap, std::max(session.progress_percent, raw));
    } else if (completed) {
        // Completed without a known size: there is nothing to divide by, so the result is set
        // outright.
        session.progress_mode = PROGRESS_DETERMINATE;
        session.progress_percent = 100.0;
    } else {
        session.progress_mode = PROGRESS_INDETERMINATE;
    }
    session.updated_at = unix_time_now();
    session.notify_changed();
}

void consume(DownloadSession& session, std::string_view source, std::string_view line,
             const ConsolePrompts& prompts)
{
    // Prompts are recognised on the line as printed, before the secrets are masked (a password that
    // is a word of a prompt would hide the prompt) and before cleaning (which would drop the colon of
    // "password:"). Only the masked line is kept.
    const std::string lowered = to_lower(collapse_whitespace(line));
    const std::string shown = mask(mask(std::string(line), prompts.password), prompts.guard_code);
    const bool password_prompt = contains(lowered, "password:");
    // Only a line that ends in "password:" counts as waiting for input. If more text follows the
    // colon, the line is recorded with its secrets masked and nothing is typed.
    const bool typing_password = password_prompt && prompts.account_mode && !prompts.password.empty() &&
                                 ends_with(trim_whitespace(lowered), "password:");
    if (!typing_password) {
        // SteamCMD's update lines ("ILocalize::AddFile() failed ...") say nothing about the download.
        if (note_bootstrapper_line(session, shown)) {
            push_diagnostic(session, source, shown);
        } else {
            parse_process_line(session, source, shown);
        }
    }

    const bool code_prompt = contains(lowered, "steam guard code") || contains(lowered, "two-factor code");
    // Only the phone app's confirmation waits for the user; a code prompt is answered at once (or
    // the run is stopped), so what follows it is Steam's to send.
    const bool confirming = contains(lowered, "waiting for confirmation") && !ends_with(lowered, "ok");
    {
        std::lock_guard guard(session.lock);
        ++session.console_lines;
        // Each line sets this anew, so any line after the confirmation request clears it, as does
        // the request's own line once it ends in "ok".
        session.awaiting_user = confirming;
    }
    // The reason is stored after the line was parsed above, so it replaces an error taken from
    // that line, and before the process is ended. The lock is released before the callback runs.
    const auto stop_with = [&](const char* reason) {
        {
            std::lock_guard guard(session.lock);
            session.diagnostics.last_error = reason;
        }
        if (prompts.terminate) {
            prompts.terminate();
        }
    };
    // The code prompt is tested first, so a line that names both a code and a password gets only
    // the code. The "\n" stands for the Enter key. The callbacks are tested because calling an
    // empty std::function throws.
    if (code_prompt) {
        if (!prompts.guard_code.empty()) {
            if (prompts.write_input) {
                prompts.write_input(prompts.guard_code + "\n");
            }
        } else {
            stop_with("Steam Guard code required");
        }
    } else if (typing_password) {
        if (prompts.write_input) {
            prompts.write_input(prompts.password + "\n");
        }
    } else if (password_prompt && prompts.account_mode && prompts.password.empty()) {
        // Reached without the end-of-line test used for typing: with no password to give, any
        // "password:" line in account mode stops the run.
        stop_with("Steam password required");
    }
}

}  // namespace bkf
