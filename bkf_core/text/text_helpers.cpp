#include "text/text_helpers.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "text/html_entities.h"
#include "text/utf8_text.h"

namespace bkf {

namespace {

constexpr std::size_t SAFE_NAME_MAX = 80;
constexpr std::size_t DESCRIPTION_MAX = 420;

bool is_reason_separator(char32_t c)
{
    return is_white_space(c) || c == U':' || c == U',' || c == U'-';
}

// is_white_space for the ASCII characters.
bool is_ascii_white_space(char c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

bool is_ascii_reason_separator(char c)
{
    return is_ascii_white_space(c) || c == ':' || c == ',' || c == '-';
}

template <typename Pred>
std::string_view strip_ascii(std::string_view text, Pred pred)
{
    while (!text.empty() && pred(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && pred(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_forbidden_in_name(char32_t c)
{
    switch (c) {
        case U'<':
        case U'>':
        case U':':
        case U'"':
        case U'/':
        case U'\\':
        case U'|':
        case U'?':
        case U'*':
            return true;
        default:
            return c <= 0x1F;
    }
}

// Every run of characters for which `pred` holds becomes one space.
template <typename Pred>
std::u32string collapse_runs(std::u32string_view text, Pred pred)
{
    std::u32string out;
    out.reserve(text.size());
    bool in_run = false;
    for (const char32_t c : text) {
        if (pred(c)) {
            if (!in_run) {
                out.push_back(U' ');
            }
            in_run = true;
        } else {
            out.push_back(c);
            in_run = false;
        }
    }
    return out;
}

template <typename Pred>
std::u32string_view strip(std::u32string_view text, Pred pred)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && pred(text[begin])) {
        ++begin;
    }
    while (end > begin && pred(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool is_space_or_stop(char32_t c)
{
    return c == U' ' || c == U'.';
}

// The name's first part (up to its first full stop) without the spaces that end it: the word
// Windows compares with its device names.
std::u32string_view device_word(std::u32string_view name)
{
    std::u32string_view word = name.substr(0, name.find(U'.'));
    while (!word.empty() && word.back() == U' ') {
        word.remove_suffix(1);
    }
    return word;
}

bool is_device_word(std::u32string_view word)
{
    const auto same = [](std::u32string_view text, std::u32string_view upper) {
        if (text.size() != upper.size()) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i] >= U'a' && text[i] <= U'z' ? text[i] - (U'a' - U'A') : text[i];
            if (c != upper[i]) {
                return false;
            }
        }
        return true;
    };
    if (same(word, U"CON") || same(word, U"PRN") || same(word, U"AUX") || same(word, U"NUL")) {
        return true;
    }
    if (word.size() != 4 || !(same(word.substr(0, 3), U"COM") || same(word.substr(0, 3), U"LPT"))) {
        return false;
    }
    const char32_t number = word[3];
    return (number >= U'0' && number <= U'9') || number == U'\u00B9' || number == U'\u00B2' ||
           number == U'\u00B3';
}

// A tag's name in lower case: what follows `open` and an optional "/", up to a space, "=" or the end.
std::u32string tag_name(std::u32string_view inside)
{
    if (!inside.empty() && inside.front() == U'/') {
        inside.remove_prefix(1);
    }
    std::u32string name;
    for (const char32_t c : inside) {
        if (c == U' ' || c == U'=' || c == U'/' || is_white_space(c)) {
            break;
        }
        name.push_back(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
    }
    return name;
}

enum class TagKind { inline_tag, cell, line_break, block, list_item };

TagKind tag_kind(std::u32string_view name)
{
    static constexpr std::array<std::u32string_view, 22> BLOCKS = {
        U"p",    U"div",    U"h1",  U"h2", U"h3", U"h4",        U"h5",    U"h6",
        U"hr",   U"center", U"ul",  U"ol", U"tr", U"table",     U"quote", U"code",
        U"list", U"olist",  U"pre", U"dt", U"dd", U"blockquote"};
    if (name == U"*" || name == U"li") {
        return TagKind::list_item;
    }
    if (name == U"br") {
        return TagKind::line_break;
    }
    if (name == U"td" || name == U"th") {
        return TagKind::cell;
    }
    for (const std::u32string_view block : BLOCKS) {
        if (name == block) {
            return TagKind::block;
        }
    }
    return TagKind::inline_tag;
}

// Ends the line unless it has just ended (or nothing is written yet).
void soft_break(std::u32string& out)
{
    if (!out.empty() && out.back() != U'\n') {
        out.push_back(U'\n');
    }
}

// Removes every tag: `open`, one or more characters other than `close`, then `close`. An inline tag
// (bold, a link) leaves nothing, so the words around it stay as they were; a block tag (a heading, a
// paragraph, a line break, a list) ends the line, and a list item starts a line with a bullet.
std::u32string remove_tags(std::u32string_view text, char32_t open, char32_t close)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == open && i + 1 < text.size() && text[i + 1] != close) {
            const std::size_t end = text.find(close, i + 1);
            if (end == std::u32string_view::npos) {
                // No closing character anywhere after here, so no later tag can match either.
                out.append(text.substr(i));
                break;
            }
            const std::u32string_view inside = text.substr(i + 1, end - i - 1);
            switch (tag_kind(tag_name(inside))) {
                case TagKind::line_break:
                    out.push_back(U'\n');
                    break;
                case TagKind::block:
                    soft_break(out);
                    break;
                case TagKind::list_item:
                    soft_break(out);
                    if (inside.front() != U'/') {
                        out.append(U"\u2022 ");
                    }
                    break;
                case TagKind::cell:
                    out.push_back(U' ');  // a table's cells stay apart
                    break;
                case TagKind::inline_tag:
                    break;
            }
            i = end + 1;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// Each line's white space runs made one space and its ends trimmed; at most one empty line between
// two lines of text, none before the first or after the last.
std::u32string tidy_lines(std::u32string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t pending_breaks = 0;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(U'\n', begin);
        if (end == std::u32string_view::npos) {
            end = text.size();
        }
        const std::u32string line = collapse_runs(text.substr(begin, end - begin), is_white_space);
        const std::u32string_view kept = strip(line, is_white_space);
        if (kept.empty()) {
            ++pending_breaks;
        } else {
            if (!out.empty()) {
                out.append(std::min<std::size_t>(pending_breaks + 1, 2), U'\n');
            }
            out.append(kept);
            pending_breaks = 0;
        }
        begin = end + 1;
    }
    return out;
}

bool is_cased(char32_t c)
{
    const auto cp = static_cast<utf8proc_int32_t>(c);
    const utf8proc_category_t cat = utf8proc_category(cp);
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
           utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp;
}

bool is_case_ignorable(char32_t c)
{
    const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
           cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK || c == U'\'' || c == U'.' ||
           c == U':' || c == 0x00B7 || c == 0x2018 || c == 0x2019 || c == 0x2024 || c == 0x2027;
}

// Capital sigma lower-cases to the final form at the end of a word (preceded by a cased letter,
// not followed by one, case-ignorable characters skipped both ways).
bool is_final_sigma(std::u32string_view text, std::size_t at)
{
    std::size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        --i;
        if (!is_case_ignorable(text[i])) {
            cased_before = is_cased(text[i]);
            break;
        }
    }
    if (!cased_before) {
        return false;
    }
    for (std::size_t j = at + 1; j < text.size(); ++j) {
        if (!is_case_ignorable(text[j])) {
            return !is_cased(text[j]);
        }
    }
    return true;
}

}  // namespace

std::string collapse_whitespace(std::string_view text)
{
    return u32_to_utf8(collapse_runs(utf8_to_u32(text), is_white_space));
}

std::string trim_whitespace(std::string_view text)
{
    // ASCII text (most of what is trimmed) needs neither decoding nor repair.
    if (is_ascii(text)) {
        return std::string(strip_ascii(text, is_ascii_white_space));
    }
    const std::u32string chars = utf8_to_u32(text);
    return u32_to_utf8(strip(chars, is_white_space));
}

std::string normalise_reason(std::string_view text)
{
    if (is_ascii(text)) {
        const std::string_view kept = strip_ascii(text, is_ascii_reason_separator);
        std::string out;
        out.reserve(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!is_ascii_white_space(kept[i])) {
                out.push_back(kept[i]);
            } else if (!is_ascii_white_space(kept[i + 1])) {
                out.push_back(' ');  // the last of a run (`kept` ends with no white space)
            }
        }
        return out;
    }
    const std::u32string collapsed = collapse_runs(utf8_to_u32(text), is_white_space);
    return u32_to_utf8(strip(strip(collapsed, is_reason_separator), is_white_space));
}

std::string safe_name(std::string_view text, std::string_view fallback)
{
    std::u32string cleaned = collapse_runs(utf8_to_u32(text), is_forbidden_in_name);
    cleaned = collapse_runs(cleaned, is_white_space);
    // Windows drops a space or a full stop that ends a name, so none may end it, also after the cut.
    std::u32string name(strip(strip(cleaned, is_space_or_stop).substr(0, SAFE_NAME_MAX), is_space_or_stop));
    if (name.empty()) {
        return std::string(fallback);
    }
    // A device name (CON, NUL.txt, COM1) opens the device in every folder: a "_" makes it a name.
    const std::u32string_view word = device_word(name);
    if (is_device_word(word)) {
        std::u32string mended(word);
        mended.push_back(U'_');
        mended.append(std::u32string_view(name).substr(word.size()));
        name = std::u32string(strip(std::u32string_view(mended).substr(0, SAFE_NAME_MAX), is_space_or_stop));
    }
    return u32_to_utf8(name);
}

std::string clean_description(std::string_view text)
{
    std::u32string chars = utf8_to_u32(decode_html_references(text));
    chars = remove_tags(chars, U'<', U'>');
    chars = remove_tags(chars, U'[', U']');
    const std::u32string lines = tidy_lines(chars);
    std::u32string_view cut = std::u32string_view(lines).substr(0, DESCRIPTION_MAX);
    // A cut that ends on a line break or a bullet ends before them.
    while (!cut.empty() && (cut.back() == U'\n' || cut.back() == U'\u2022' ||
                            (cut.back() == U' ' && cut.size() >= 2 && cut[cut.size() - 2] == U'\u2022'))) {
        cut.remove_suffix(1);
    }
    return u32_to_utf8(cut);
}

std::string format_bytes(std::optional<double> bytes)
{
    if (!bytes || !std::isfinite(*bytes) || *bytes <= 0) {
        return "0 KB";
    }
    static constexpr std::array<const char*, 5> UNITS = {"B", "KB", "MB", "GB", "TB"};
    double value = *bytes;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < UNITS.size()) {
        value /= 1024;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : (value >= 10 ? 1 : 2);
    // Room for every integer digit of the largest double (309) and the decimals.
    std::array<char, 320> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    std::string out(buffer.data(), result.ptr);
    out += ' ';
    out += UNITS[unit];
    return out;
}

std::string casefold(std::string_view text)
{
    const std::string valid = repair_utf8(text);
    utf8proc_uint8_t* folded = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                     static_cast<utf8proc_ssize_t>(valid.size()), &folded, UTF8PROC_CASEFOLD);
    if (length < 0) {
        return to_lower(valid);
    }
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(folded, &std::free);
    return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
}

std::string ascii_lower(std::string_view text)
{
    std::string out;
    ascii_lower(text, out);
    return out;
}

void ascii_lower(std::string_view text, std::string& out)
{
    const auto lower = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return static_cast<char>(static_cast<unsigned char>(byte - 'A') < 26 ? byte + 32 : byte);
    };
    out.assign(text);
    // In place and in blocks of a fixed size, which the compiler turns into a few vector steps:
    // logs are read through this, line by line.
    constexpr std::size_t BLOCK = 16;
    char* const bytes = out.data();
    const std::size_t size = out.size();
    std::size_t i = 0;
    for (; i + BLOCK <= size; i += BLOCK) {
        for (std::size_t k = 0; k < BLOCK; ++k) {
            bytes[i + k] = lower(bytes[i + k]);
        }
    }
    for (; i < size; ++i) {
        bytes[i] = lower(bytes[i]);
    }
}

std::string to_lower(std::string_view text)
{
    const std::u32string chars = utf8_to_u32(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c));
        } else if (c == 0x0130) {
            // The one unconditional full lower-case mapping of more than one code point.
            out += "i\xCC\x87";
        } else if (c == 0x03A3) {
            append_utf8(out, is_final_sigma(chars, i) ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
    }
    return out;
}

}  // namespace bkf
