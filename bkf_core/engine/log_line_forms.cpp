#include "engine/log_line_forms.h"

#include <string>

#include "text/text_helpers.h"

namespace bkf {

namespace {

constexpr auto npos = std::string_view::npos;

bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The characters a part of a line that runs on never holds.
bool is_line_end(char c)
{
    return c == '\n' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t skip_spaces(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    return at;
}

std::size_t skip_digits(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at;
}

bool has_word_at(std::string_view lowered, std::size_t at, std::string_view word)
{
    return at <= lowered.size() && lowered.substr(at).starts_with(word);
}

// After `at`: white space, a colon, white space, then the rest of the line (at least one character,
// no line end). The white space after the colon is given back to the rest when the rest would be
// empty otherwise, one character at a time.
std::optional<std::string_view> rest_after_colon(std::string_view line, std::string_view lowered,
                                                 std::size_t at)
{
    std::size_t i = skip_spaces(lowered, at);
    if (i >= lowered.size() || lowered[i] != ':') {
        return std::nullopt;
    }
    const std::size_t after_colon = i + 1;
    const std::size_t rest = skip_spaces(lowered, after_colon);
    if (rest < lowered.size()) {
        // Giving white space back only lengthens the rest, which still holds the same line end.
        if (lowered.substr(rest).find_first_of("\r\n") != npos) {
            return std::nullopt;
        }
        return line.substr(rest);
    }
    if (rest > after_colon && !is_line_end(lowered.back())) {
        return line.substr(lowered.size() - 1);
    }
    return std::nullopt;
}

// The first place of `keyword` (lower case) where `form` fits.
template <typename Form>
auto first_fit(std::string_view lowered, std::string_view keyword, Form form) -> decltype(form(std::size_t{}))
{
    for (auto at = lowered.find(keyword); at != npos; at = lowered.find(keyword, at + 1)) {
        if (auto found = form(at + keyword.size())) {
            return found;
        }
    }
    return std::nullopt;
}

// After `at`: white space, a colon, white space and `word`. Where the word ends.
std::optional<std::size_t> word_after_colon(std::string_view lowered, std::size_t at, std::string_view word)
{
    const std::size_t colon = skip_spaces(lowered, at);
    if (colon >= lowered.size() || lowered[colon] != ':') {
        return std::nullopt;
    }
    const std::size_t start = skip_spaces(lowered, colon + 1);
    if (!has_word_at(lowered, start, word)) {
        return std::nullopt;
    }
    return start + word.size();
}

// The digits after the slash of "DONE/TOTAL".
struct Total {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// At `at`: at least one white space character, digits, "/", digits.
std::optional<Total> count_of_total_at(std::string_view lowered, std::size_t at)
{
    const std::size_t done = skip_spaces(lowered, at);
    if (done == at) {
        return std::nullopt;
    }
    const std::size_t slash = skip_digits(lowered, done);
    if (slash == done || slash >= lowered.size() || lowered[slash] != '/') {
        return std::nullopt;
    }
    const std::size_t end = skip_digits(lowered, slash + 1);
    if (end == slash + 1) {
        return std::nullopt;
    }
    return Total{slash + 1, end};
}

// "stage" at `at`, then a count of a total: the total's digits.
std::optional<std::string_view> stage_total_at(std::string_view lowered, std::size_t at)
{
    if (!has_word_at(lowered, at, "stage")) {
        return std::nullopt;
    }
    const auto total = count_of_total_at(lowered, at + 5);
    if (!total) {
        return std::nullopt;
    }
    return lowered.substr(total->begin, total->end - total->begin);
}

// ",", white space, "state" at `at`.
bool state_follows(std::string_view lowered, std::size_t at)
{
    return at < lowered.size() && lowered[at] == ',' &&
           has_word_at(lowered, skip_spaces(lowered, at + 1), "state");
}

}  // namespace

std::optional<std::string_view> update_changed_steps(std::string_view line, std::string_view lowered)
{
    return first_fit(lowered, "update changed",
                     [&](std::size_t at) { return rest_after_colon(line, lowered, at); });
}

std::optional<UpdateStartedTotals> update_started_totals(std::string_view line, std::string_view lowered)
{
    const auto form = [&](std::size_t at) -> std::optional<UpdateStartedTotals> {
        const auto after_word = word_after_colon(lowered, at, "download");
        const auto download = after_word ? count_of_total_at(lowered, *after_word) : std::nullopt;
        if (!download) {
            return std::nullopt;
        }
        const std::size_t total = download->begin;
        const std::size_t total_end = download->end;
        // At least one character (no line end) between the total and "stage"; the latest "stage"
        // that fits wins.
        const std::size_t line_end = lowered.find_first_of("\r\n", total_end);
        const std::string_view before_end = lowered.substr(0, line_end);
        for (auto stage = before_end.rfind("stage"); stage != npos && stage > total_end;
             stage = stage == 0 ? npos : before_end.rfind("stage", stage - 1)) {
            if (const auto stage_total = stage_total_at(lowered, stage)) {
                return UpdateStartedTotals{
                    line.substr(total, total_end - total),
                    line.substr(stage_total->data() - lowered.data(), stage_total->size())};
            }
        }
        // The total gives up its last digit to stand between itself and a "stage" right after it.
        if (total_end - total >= 2) {
            if (const auto stage_total = stage_total_at(lowered, total_end)) {
                return UpdateStartedTotals{
                    line.substr(total, total_end - total - 1),
                    line.substr(stage_total->data() - lowered.data(), stage_total->size())};
            }
        }
        return std::nullopt;
    };
    return first_fit(lowered, "update started", form);
}

std::optional<std::string_view> scheduler_removed_result(std::string_view line, std::string_view lowered)
{
    const auto form = [&](std::size_t at) -> std::optional<std::string_view> {
        const auto removed = word_after_colon(lowered, at, "removed from schedule");
        if (!removed) {
            return std::nullopt;
        }
        const std::size_t i = skip_spaces(lowered, *removed);
        if (!has_word_at(lowered, i, "(result")) {
            return std::nullopt;
        }
        const std::size_t after_word = i + 7;
        const std::size_t text = skip_spaces(lowered, after_word);
        if (text == after_word) {
            return std::nullopt;
        }
        // The shortest text (at least one character, no line end) followed by ", state".
        for (std::size_t end = text; end < lowered.size() && !is_line_end(lowered[end]);) {
            ++end;
            if (state_follows(lowered, end)) {
                return line.substr(text, end - text);
            }
        }
        // Otherwise the last character of the white space before it, when ", state" follows at once.
        if (text - after_word >= 2 && !is_line_end(lowered[text - 1]) && state_follows(lowered, text)) {
            return line.substr(text - 1, 1);
        }
        return std::nullopt;
    };
    return first_fit(lowered, "scheduler finished", form);
}

std::optional<std::string_view> workshop_item_result(std::string_view line, std::string_view lowered,
                                                     std::string_view file_id)
{
    const std::string keyword = ascii_lower("download item " + std::string(file_id) + " result");
    return first_fit(lowered, keyword, [&](std::size_t at) { return rest_after_colon(line, lowered, at); });
}

}  // namespace bkf
