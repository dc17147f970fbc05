// Console, log and disk tracking of a SteamCMD run.
#include "engine/progress_tracking.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>

#include "i18n/text_placeholders.h"
#include "storage/file_ops.h"
#include "text/text_helpers.h"
#include "text/utf8_text.h"

namespace bkf {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::optional<std::int64_t> to_count(const std::string& digits)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// The text of a sub-match of `lowered`, taken from `text` at the same place.
std::string original_text(const std::string& text, const std::string& lowered, const std::ssub_match& part)
{
    return text.substr(static_cast<std::size_t>(part.first - lowered.begin()),
                       static_cast<std::size_t>(part.length()));
}

bool is_blank(std::string_view line)
{
    return trim_whitespace(line).empty();
}

// Each occurrence of a secret replaced by asterisks.
std::string mask(std::string text, const std::string& secret)
{
    if (secret.empty()) {
        return text;
    }
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3)) {
        text.replace(pos, secret.size(), "***");
    }
    return text;
}

}  // namespace

namespace {
// How long an unfinished log line may grow before it is read anyway.
constexpr std::size_t UNFINISHED_LOG_LINE_LIMIT = 64 * 1024;
}  // namespace

LogDelta read_log_delta(const std::filesystem::path& path, std::uint64_t offset, LogTail tail)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {offset, {}};
    }
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path, ec));
    if (ec) {
        return {offset, {}};
    }
    if (size < offset) {
        offset = 0;
    }
    if (size == offset) {
        return {size, {}};
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size - offset), '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    // SteamCMD may be writing a line at this very moment: hand out complete lines only and read
    // the unfinished tail again next time, so a line is never parsed as two broken halves. A tail
    // that never ends (no line break for a long stretch) is handed out as it is. Only "\n" ends a
    // line, as when the text is split into lines: a "\r" inside a line does not end it.
    const auto last_break = bytes.rfind('\n');
    if (tail == LogTail::include) {
        // SteamCMD has exited: nobody finishes that line any more.
    } else if (last_break == std::string::npos) {
        if (bytes.size() < UNFINISHED_LOG_LINE_LIMIT) {
            return {offset, {}};
        }
    } else {
        bytes.resize(last_break + 1);
    }
    return {offset + bytes.size(), repair_utf8(bytes)};
}

void push_diagnostic(DownloadSession& session, std::string_view source, std::string_view line)
{
    const std::string cleaned = normalise_reason(line);
    if (cleaned.empty()) {
        return;
    }
    std::string entry = "[" + std::string(source) + "] " + cleaned;
    std::lock_guard guard(session.lock);
    auto& ring = session.diagnostics.process_output;
    ring.push_back(std::move(entry));
    while (ring.size() > DIAGNOSTICS_RING_SIZE) {
        ring.pop_front();
    }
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
    push_diagnostic(session, source, cleaned);
    if (is_success_step_line(cleaned)) {
        return;
    }
    const std::string lowered = to_lower(cleaned);
    std::lock_guard guard(session.lock);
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
    std::string app_id;
    {
        std::lock_guard guard(session.lock);
        app_id = session.item.app_id;
    }
    if (app_id.empty() || (!contains(line, "AppID " + app_id) && !contains(line, "depot " + app_id))) {
        return;
    }
    push_diagnostic(session, "content_log", line);

    // The patterns run on the line with its ASCII letters in lower case, and only on lines that
    // carry their words (a regular expression search costs far more than a plain one, and most
    // lines match none); what they capture is taken from the line as written.
    static const std::regex CHANGED(R"(update changed\s*:\s*(.+)$)");
    static const std::regex STARTED(R"(update started\s*:\s*download\s+(\d+)/(\d+).+stage\s+(\d+)/(\d+))");
    static const std::regex SCHEDULER(
        R"(scheduler finished\s*:\s*removed from schedule\s*\(result\s+(.+?),\s*state)");
    const std::string text(line);
    const std::string lowered = ascii_lower(text);
    std::smatch match;
    if (contains(lowered, "update changed") && std::regex_search(lowered, match, CHANGED)) {
        std::vector<std::string> tokens;
        const std::string list = original_text(text, lowered, match[1]);
        std::size_t start = 0;
        while (start <= list.size()) {
            const auto comma = list.find(',', start);
            std::string token = trim_whitespace(std::string_view(list).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!token.empty()) {
                tokens.push_back(std::move(token));
            }
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        set_phase(session, tokens, t);
    }
    if (contains(lowered, "update started") && std::regex_search(lowered, match, STARTED)) {
        const auto download_total = to_count(match[2].str());
        const auto stage_total = to_count(match[4].str());
        std::lock_guard guard(session.lock);
        session.expected_bytes =
            std::max({session.expected_bytes, download_total.value_or(0), stage_total.value_or(0)});
    }
    if (contains(lowered, "scheduler finished") && std::regex_search(lowered, match, SCHEDULER)) {
        const std::string result = normalise_reason(original_text(text, lowered, match[1]));
        std::lock_guard guard(session.lock);
        session.diagnostics.last_scheduler_result = result;
    }
}

void parse_workshop_log(DownloadSession& session, std::string_view line)
{
    std::string app_id;
    {
        std::lock_guard guard(session.lock);
        app_id = session.item.app_id;
    }
    const std::string item_mark = "Download item " + session.file_id;
    if (contains(line, item_mark)) {
        push_diagnostic(session, "workshop_log", line);
        if (!contains(to_lower(line), to_lower(item_mark + " result"))) {
            return;
        }
        // The file id is digits only, so it needs no escaping inside the pattern.
        const std::regex result_pattern(item_mark + R"( result\s*:\s*(.+)$)", std::regex::icase);
        const std::string text(line);
        std::smatch match;
        if (std::regex_search(text, match, result_pattern)) {
            const std::string result = normalise_reason(match[1].str());
            std::lock_guard guard(session.lock);
            session.diagnostics.last_workshop_result = result;
        }
        return;
    }
    // The cause of a failure stands on a line of the item's app that does not name the item; it is
    // the evidence that tells a missing licence from a passing failure.
    if (app_id.empty() || !contains(line, "[AppID " + app_id + "]")) {
        return;
    }
    const std::string lowered = to_lower(line);
    if (contains(lowered, "update canceled") || contains(lowered, "canceled:") ||
        contains(lowered, "failed to get item info")) {
        push_diagnostic(session, "workshop_log", line);
    }
}

std::optional<std::string> resumed_run_message(const DownloadSession& session, const TextLookup& t)
{
    int run = 1;
    {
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
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> PRIORITY{{
        {"Committing", PHASE_COMMITTING},
        {"Downloading", PHASE_DOWNLOADING},
        {"Staging", PHASE_STAGING},
        {"Preallocating", PHASE_PREALLOCATING},
        {"Validating", PHASE_VALIDATING},
        {"Reconfiguring", PHASE_RECONFIGURING},
    }};
    std::string phase;
    bool direct_output = false;
    {
        std::lock_guard guard(session.lock);
        session.phase_tokens = tokens;
        phase = session.phase;
        direct_output = session.direct_output;
    }
    for (const auto& [token, mapped] : PRIORITY) {
        if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) {
            phase = mapped;
            break;
        }
    }
    // With the junction in place the files land in the item folder while SteamCMD commits them,
    // so the step reads as preparing them rather than moving them.
    const std::string_view key = (phase == PHASE_COMMITTING && direct_output)
                                     ? phase_message_key(PHASE_STAGING)
                                     : phase_message_key(phase);
    std::string message = t(key);
    if (phase == PHASE_DOWNLOADING) {
        message = resumed_run_message(session, t).value_or(message);
    }
    std::lock_guard guard(session.lock);
    if (session.cancel_requested) {
        return;
    }
    session.phase = phase;
    session.phase_message = message;
    session.notify_changed();
}

void refresh_progress(DownloadSession& session, const ProgressPaths& paths, const TextLookup& t, LogTail tail,
                      DiskMeasure disk)
{
    LogOffsets offsets;
    {
        std::lock_guard guard(session.lock);
        offsets = session.log_offsets;
    }
    const LogDelta content = read_log_delta(paths.content_log, offsets.content, tail);
    const LogDelta workshop = read_log_delta(paths.workshop_log, offsets.workshop, tail);
    {
        std::lock_guard guard(session.lock);
        session.log_offsets.content = content.offset;
        session.log_offsets.workshop = workshop.offset;
    }
    for (const auto line : split_lines(content.text)) {
        if (!is_blank(line)) {
            parse_content_log(session, line, t);
        }
    }
    for (const auto line : split_lines(workshop.text)) {
        if (!is_blank(line)) {
            parse_workshop_log(session, line);
        }
    }

    std::int64_t downloading = 0;
    std::int64_t delivered = 0;
    if (disk == DiskMeasure::walk) {
        downloading = static_cast<std::int64_t>(directory_size(paths.runtime_download_item_root));
        delivered = static_cast<std::int64_t>(directory_size(paths.runtime_content_root));
    }

    std::lock_guard guard(session.lock);
    session.progress_bytes = std::max({downloading, delivered, session.progress_bytes});
    session.expected_bytes = std::max(session.expected_bytes, session.item.file_size_bytes);
    const bool completed = session.state == STATE_COMPLETED;
    const bool moving = session.phase == PHASE_DOWNLOADING || session.phase == PHASE_COMMITTING ||
                        session.phase == PHASE_STAGING;
    if (session.expected_bytes > 0 && (session.progress_bytes > 0 || moving)) {
        session.progress_mode = PROGRESS_DETERMINATE;
        const double raw = static_cast<double>(session.progress_bytes) /
                           static_cast<double>(std::max<std::int64_t>(1, session.expected_bytes)) * 100.0;
        const double cap = completed ? 100.0 : PROGRESS_CAP_RUNNING;
        session.progress_percent = std::min(cap, std::max(session.progress_percent, raw));
    } else if (completed) {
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
    const std::string shown = mask(mask(std::string(line), prompts.password), prompts.guard_code);
    // Prompts are recognised on the line as printed: cleaning would drop the colon of "password:".
    const std::string lowered = to_lower(collapse_whitespace(shown));
    const bool password_prompt = contains(lowered, "password:");
    const bool typing_password = password_prompt && prompts.account_mode && !prompts.password.empty() &&
                                 ends_with(trim_whitespace(lowered), "password:");
    if (!typing_password) {
        parse_process_line(session, source, shown);
    }

    const bool code_prompt = contains(lowered, "steam guard code") || contains(lowered, "two-factor code");
    // Only the phone app's confirmation waits for the user; a code prompt is answered at once (or
    // the run is stopped), so what follows it is Steam's to send.
    const bool confirming = contains(lowered, "waiting for confirmation") && !ends_with(lowered, "ok");
    {
        std::lock_guard guard(session.lock);
        ++session.console_lines;
        session.awaiting_user = confirming;
    }
    const auto stop_with = [&](const char* reason) {
        {
            std::lock_guard guard(session.lock);
            session.diagnostics.last_error = reason;
        }
        if (prompts.terminate) {
            prompts.terminate();
        }
    };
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
        stop_with("Steam password required");
    }
}

}  // namespace bkf
