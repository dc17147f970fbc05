// Line splitting with quiet-time hand-out of prompts.
#include "engine/line_splitter.h"

#include "text/utf8_text.h"

namespace bkf {

namespace {

// Length of `text` without a UTF-8 sequence that is cut off at its end, so a partial hand-out
// never splits a character whose last bytes are still on their way.
std::size_t complete_utf8_prefix(std::string_view text)
{
    std::size_t back = 0;
    while (back < text.size() && back < 4) {
        const auto byte = static_cast<unsigned char>(text[text.size() - 1 - back]);
        if ((byte & 0xC0U) != 0x80U) {
            std::size_t needed = 1;
            if ((byte & 0xE0U) == 0xC0U) {
                needed = 2;
            } else if ((byte & 0xF0U) == 0xE0U) {
                needed = 3;
            } else if ((byte & 0xF8U) == 0xF0U) {
                needed = 4;
            }
            return back + 1 < needed ? text.size() - back - 1 : text.size();
        }
        ++back;
    }
    return text.size();
}

// SteamCMD's prompts as they stand before it waits for an answer. Anything else printed without a
// line end ("Waiting for license info..." before its "OK") is only part of a line still coming.
bool looks_like_prompt(std::string_view pending)
{
    while (!pending.empty() && (pending.back() == ' ' || pending.back() == '\t')) {
        pending.remove_suffix(1);
    }
    return !pending.empty() && pending.back() == ':';
}

}  // namespace

std::string LineSplitter::take_line()
{
    std::string line = pending_.substr(
        handed_out_, overlong_ ? complete_utf8_prefix(pending_) - handed_out_ : std::string::npos);
    pending_.clear();
    handed_out_ = 0;
    overlong_ = false;
    return repair_utf8(line);
}

std::vector<std::string> LineSplitter::feed(std::string_view bytes, Clock::time_point now)
{
    std::vector<std::string> lines;
    if (!bytes.empty()) {
        last_data_ = now;
    }
    for (const char c : bytes) {
        if (c == '\n' && after_cr_) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = c == '\r';
        if (c != '\n' && c != '\r') {
            if (pending_.size() < MAX_LINE_BYTES) {
                pending_.push_back(c);
            } else {
                overlong_ = true;
            }
            continue;
        }
        const bool continues_partial = handed_out_ > 0;
        std::string line = take_line();
        if (!(continues_partial && line.empty())) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::optional<std::string> LineSplitter::take_quiet_partial(Clock::time_point now)
{
    const auto deadline = quiet_deadline();
    if (!deadline || now < *deadline) {
        return std::nullopt;
    }
    const std::size_t end = complete_utf8_prefix(pending_);
    if (end <= handed_out_) {
        return std::nullopt;
    }
    std::string piece = repair_utf8(std::string_view(pending_).substr(handed_out_, end - handed_out_));
    handed_out_ = end;
    return piece;
}

std::optional<LineSplitter::Clock::time_point> LineSplitter::quiet_deadline() const
{
    if (overlong_ || complete_utf8_prefix(pending_) <= handed_out_ || !looks_like_prompt(pending_)) {
        return std::nullopt;
    }
    return last_data_ + quiet_;
}

std::optional<std::string> LineSplitter::finish()
{
    after_cr_ = false;
    if (pending_.size() <= handed_out_) {
        pending_.clear();
        handed_out_ = 0;
        return std::nullopt;
    }
    return take_line();
}

}  // namespace bkf
