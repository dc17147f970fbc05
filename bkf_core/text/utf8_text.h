// UTF-8 text as code points: decoding with repair, encoding, lengths and cuts in code points, and
// the program's white-space set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bkf {

// Decodes UTF-8; every invalid or truncated sequence becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view text);
// Encodes code points; surrogates and values above U+10FFFF become U+FFFD.
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t code_point);
// The text with invalid UTF-8 replaced by U+FFFD.
std::string repair_utf8(std::string_view text);
// True when every byte is ASCII (such text needs no repair).
bool is_ascii(std::string_view text);

// Number of code points; an invalid sequence counts as the one U+FFFD it is repaired to.
std::size_t utf8_length(std::string_view text);
// The first `count` code points of the (repaired) text.
std::string utf8_prefix(std::string_view text, std::size_t count);

// The program's white space: Unicode category Zs or bidirectional class WS, B or S, i.e. the 29
// code points U+0009-U+000D, U+001C-U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

}  // namespace bkf
