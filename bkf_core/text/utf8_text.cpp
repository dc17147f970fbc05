/*
 * Turns UTF-8 bytes into code points and back, replacing broken input with U+FFFD on the way.
 * Everything that reads code points steps through the text with decode_one, so conversion, repair,
 * counting and cutting agree on where each character ends and how many replacements a broken
 * sequence gives. append_utf8 is the matching encoder. No state is kept between calls.
 */
#include "text/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace bkf {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at `pos`, advancing it. An invalid or truncated sequence yields U+FFFD and
// consumes its maximal valid prefix (at least one byte), as the Unicode standard recommends.
char32_t decode_one(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // Bounds for the second byte only. They are narrowed after 0xE0 and 0xF0 to refuse overlong
    // forms, after 0xED to refuse surrogates, and after 0xF4 to refuse values above 0x10FFFF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            lower = 0xA0;
        } else if (lead == 0xED) {
            upper = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) {
            lower = 0x90;
        } else if (lead == 0xF4) {
            upper = 0x8F;
        }
    } else {
        // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence; each
        // gives one U+FFFD by itself.
        ++pos;
        return REPLACEMENT;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 1; k < length; ++k, ++i) {
        if (i >= text.size()) {
            pos = i;
            return REPLACEMENT;
        }
        const unsigned char next = byte(i);
        const unsigned char lo = k == 1 ? lower : 0x80;
        const unsigned char hi = k == 1 ? upper : 0xBF;
        if (next < lo || next > hi) {
            // The byte that does not fit is left for the next call, so E2 82 41 gives U+FFFD and
            // then "A" rather than losing the letter.
            pos = i;
            return REPLACEMENT;
        }
        // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    pos = i;
    return value;
}

}  // namespace

void append_utf8(std::string& out, char32_t c)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = REPLACEMENT;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u32string utf8_to_u32(std::string_view text)
{
    std::u32string out;
    // A code point takes at least one byte, so this is room enough for any text.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out.push_back(decode_one(text, pos));
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        append_utf8(out, c);
    }
    return out;
}

bool is_ascii(std::string_view text)
{
    // Eight bytes at a time: logs are read through this.
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i) {
        seen |= static_cast<unsigned char>(text[i]);
    }
    // A high bit set in any byte survives the OR, whatever the byte order; the tail bytes land in
    // the lowest byte, which the mask covers too. Empty text counts as ASCII.
    return (seen & 0x8080808080808080U) == 0;
}

std::string repair_utf8(std::string_view text)
{
    // Plain ASCII, the usual case for logs, needs no repair.
    if (is_ascii(text)) {
        return std::string(text);
    }
    std::string out;
    // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_one(text, pos);
        if (c == REPLACEMENT && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            append_utf8(out, REPLACEMENT);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::size_t utf8_length(std::string_view text)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        decode_one(text, pos);
        ++count;
    }
    return count;
}

// The count is in code points, so a character is never split; a shorter text comes back whole,
// with broken sequences replaced.
std::string utf8_prefix(std::string_view text, std::size_t count)
{
    std::string out;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        append_utf8(out, decode_one(text, pos));
    }
    return out;
}

// The part below 0x80 must stay equal to is_ascii_white_space in text_helpers.cpp, because
// trim_whitespace and normalise_reason choose between the two by is_ascii.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace bkf
