#include "engine/log_batch.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "engine/log_line_forms.h"
#include "engine/progress_tracking.h"
#include "text/text_helpers.h"

namespace bkf {

namespace {

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::optional<std::int64_t> to_count(std::string_view digits)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// The step tokens of an "update changed" list: split at its commas and trimmed, empty ones dropped.
std::vector<std::string> step_tokens(std::string_view list)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        std::string token = trim_whitespace(
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!token.empty()) {
            tokens.push_back(std::move(token));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return tokens;
}

// Whether cleaning leaves nothing of the line (normalise_reason gives ""): it holds only white
// space, ':', ',' and '-'. Decided on the first byte for almost every line.
bool cleans_to_nothing(std::string_view line)
{
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return normalise_reason(line).empty();
        }
        const bool separator = (byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20) || c == ':' ||
                               c == ',' || c == '-';
        if (!separator) {
            return false;
        }
    }
    return true;
}

// Copies the text into the slot, reusing its storage.
void keep(std::optional<std::string>& slot, std::string_view text)
{
    if (slot) {
        slot->assign(text);
    } else {
        slot.emplace(text);
    }
}

std::optional<std::string> cleaned(const std::optional<std::string>& text)
{
    return text ? std::optional<std::string>(normalise_reason(*text)) : std::nullopt;
}

}  // namespace

void LogBatch::RingTail::add(std::string_view source, std::string_view line)
{
    if (cleans_to_nothing(line)) {
        return;
    }
    lines_[next_].first = source;
    lines_[next_].second.assign(line);
    next_ = (next_ + 1) % lines_.size();
    count_ = std::min(count_ + 1, lines_.size());
}

std::vector<std::string> LogBatch::RingTail::entries() const
{
    std::vector<std::string> entries;
    entries.reserve(count_);
    for (std::size_t k = 0; k < count_; ++k) {
        const auto& [source, line] = lines_[(next_ + lines_.size() - count_ + k) % lines_.size()];
        entries.push_back(diagnostic_entry(source, normalise_reason(line)));
    }
    return entries;
}

LogBatch::LogBatch(const DownloadSession& session)
    : file_id_(session.file_id),
      item_mark_("Download item " + session.file_id),
      item_result_mark_(ascii_lower(item_mark_ + " result"))
{
    std::string app_id;
    {
        std::lock_guard guard(session.lock);
        app_id = session.item.app_id;
    }
    if (!app_id.empty()) {
        app_marks_ = AppMarks{"AppID " + app_id, "depot " + app_id, "[AppID " + app_id + "]"};
    }
}

void LogBatch::read_content_line(std::string_view line)
{
    if (!app_marks_ || (!contains(line, app_marks_->app) && !contains(line, app_marks_->depot))) {
        return;
    }
    ring_.add("content_log", line);
    // The forms are matched on the line with its ASCII letters in lower case; what they find is
    // taken from the line as written.
    ascii_lower(line, lowered_);
    if (const auto steps = update_changed_steps(line, lowered_)) {
        keep(steps_, *steps);
        if (phase_of_steps(step_tokens(*steps))) {
            keep(phase_steps_, *steps);
        }
    }
    if (const auto totals = update_started_totals(line, lowered_)) {
        largest_total_ = std::max({largest_total_.value_or(0), to_count(totals->download_total).value_or(0),
                                   to_count(totals->stage_total).value_or(0)});
    }
    if (const auto result = scheduler_removed_result(line, lowered_)) {
        keep(scheduler_result_, *result);
    }
}

void LogBatch::read_workshop_line(std::string_view line)
{
    if (contains(line, item_mark_)) {
        ring_.add("workshop_log", line);
        ascii_lower(line, lowered_);
        if (contains(lowered_, item_result_mark_)) {
            if (const auto result = workshop_item_result(line, lowered_, file_id_)) {
                keep(workshop_result_, *result);
            }
        }
        return;
    }
    // The cause of a failure stands on a line of the item's app that does not name the item; it is
    // the evidence that tells a missing licence from a passing failure. No letter outside ASCII
    // lower-cases to a letter of these words, so the line's ASCII lower case is all it takes.
    if (!app_marks_ || !contains(line, app_marks_->bracketed)) {
        return;
    }
    ascii_lower(line, lowered_);
    if (contains(lowered_, "update canceled") || contains(lowered_, "canceled:") ||
        contains(lowered_, "failed to get item info")) {
        ring_.add("workshop_log", line);
    }
}

void LogBatch::apply_steps(DownloadSession& session, const TextLookup& t) const
{
    if (!steps_) {
        return;
    }
    const std::vector<std::string> tokens = step_tokens(*steps_);
    if (!phase_of_steps(tokens) && phase_steps_) {
        set_phase(session, step_tokens(*phase_steps_), t);
    }
    set_phase(session, tokens, t);
}

void LogBatch::apply(DownloadSession& session) const
{
    push_diagnostic_entries(session, ring_.entries());
    const auto scheduler_result = cleaned(scheduler_result_);
    const auto workshop_result = cleaned(workshop_result_);
    if (!largest_total_ && !scheduler_result && !workshop_result) {
        return;
    }
    std::lock_guard guard(session.lock);
    if (largest_total_) {
        session.expected_bytes = std::max(session.expected_bytes, *largest_total_);
    }
    if (scheduler_result) {
        session.diagnostics.last_scheduler_result = *scheduler_result;
    }
    if (workshop_result) {
        session.diagnostics.last_workshop_result = *workshop_result;
    }
}

}  // namespace bkf
