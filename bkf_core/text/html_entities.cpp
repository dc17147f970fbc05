#include "text/html_entities.h"

#include <algorithm>

#include "text/utf8_text.h"

namespace bkf {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr std::size_t LONGEST_NAME = 32;  // "CounterClockwiseContourIntegral;" has 32 characters

// What numeric references to 0x80-0x9F stand for (the windows-1252 reading); 0 where the code
// point stays as it is.
constexpr char32_t C1_REPLACEMENTS[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool is_ascii_alnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int digit_value(char c, bool hex)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

char32_t numeric_reference_value(std::uint64_t value)
{
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return REPLACEMENT;
    }
    if (value >= 0x80 && value <= 0x9F && C1_REPLACEMENTS[value - 0x80] != 0) {
        return C1_REPLACEMENTS[value - 0x80];
    }
    return static_cast<char32_t>(value);
}

// Decodes a numeric reference starting at text[pos] == '&' and text[pos + 1] == '#'. Returns the
// number of bytes consumed, or 0 when no digits follow (then the text is no reference).
std::size_t decode_numeric(std::string_view text, std::size_t pos, std::string& out)
{
    std::size_t i = pos + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) {
        ++i;
    }
    const std::size_t digits_start = i;
    std::uint64_t value = 0;
    while (i < text.size()) {
        const int digit = digit_value(text[i], hex);
        if (digit < 0) {
            break;
        }
        // Past the largest code point the exact value no longer matters.
        value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<unsigned>(digit), 0x110000);
        ++i;
    }
    if (i == digits_start) {
        return 0;
    }
    if (i < text.size() && text[i] == ';') {
        ++i;
    }
    append_utf8(out, numeric_reference_value(value));
    return i - pos;
}

const HtmlEntity* find_entity(std::string_view name)
{
    const HtmlEntity* begin = html_entity_table_begin();
    const HtmlEntity* end = html_entity_table_end();
    const HtmlEntity* it = std::lower_bound(
        begin, end, name, [](const HtmlEntity& e, std::string_view n) { return e.name < n; });
    return it != end && it->name == name ? it : nullptr;
}

// Decodes a named reference at text[pos] == '&' with the longest name of the table that the text
// continues with. Returns the number of bytes consumed, or 0 when no name matches.
std::size_t decode_named(std::string_view text, std::size_t pos, std::string& out)
{
    std::size_t end = pos + 1;
    while (end < text.size() && end - pos - 1 < LONGEST_NAME && is_ascii_alnum(text[end])) {
        ++end;
    }
    if (end < text.size() && text[end] == ';' && end - pos - 1 < LONGEST_NAME) {
        ++end;
    }
    for (std::size_t length = end - pos - 1; length > 0; --length) {
        if (const HtmlEntity* entity = find_entity(text.substr(pos + 1, length))) {
            out += entity->text;
            return length + 1;
        }
    }
    return 0;
}

}  // namespace

std::string decode_html_references(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        std::size_t used = 0;
        if (amp + 1 < text.size() && text[amp + 1] == '#') {
            used = decode_numeric(text, amp, out);
        } else {
            used = decode_named(text, amp, out);
        }
        if (used == 0) {
            out.push_back('&');
            used = 1;
        }
        pos = amp + used;
    }
    return out;
}

}  // namespace bkf
