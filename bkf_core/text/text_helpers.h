// Pure text helpers that turn outside text into something the program can show, store or use as a
// file name. Lengths and cuts count code points; invalid UTF-8 is repaired to U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bkf {

// One-line reason text: white-space runs become one space; leading and trailing runs of white
// space, ':', ',' and '-' are removed.
std::string normalise_reason(std::string_view text);

// A folder or file name that every system can hold: forbidden characters (<>:"/\|?* and controls)
// and white-space runs become one space, the result is cut to 80 code points, and spaces and full
// stops are trimmed from both ends (Windows drops them at the end); a name that Windows takes for a
// device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an extension) gets a "_" after the
// device word ("NUL.txt" gives "NUL_.txt"). An empty result gives the fallback, as it is.
std::string safe_name(std::string_view text, std::string_view fallback = "item");

// A Workshop description as plain text of at most 420 code points: character references decoded,
// HTML and bracket tags removed (a heading, a paragraph, a line break or a list ends its line; a list
// item starts with a bullet), white space collapsed within each line, at most one empty line between
// paragraphs.
std::string clean_description(std::string_view text);

// A byte count with a unit ("1.50 KB"); absent, zero or negative gives "0 KB".
std::string format_bytes(std::optional<double> bytes);

// The text without leading and trailing white space (the program's white-space set).
std::string trim_whitespace(std::string_view text);
// Every white-space run replaced by one space (no trimming).
std::string collapse_whitespace(std::string_view text);

// Unicode case folding (full folding, "Straße" gives "strasse"), for comparing names.
std::string casefold(std::string_view text);
// Unicode lower-casing, code point by code point.
std::string to_lower(std::string_view text);
// Upper-case ASCII letters made lower case, every other byte kept: the same length as the text, so
// a position found in it is the same position in the text (a case-insensitive pattern of ASCII
// words matches the text where the case-sensitive pattern matches this form of it).
std::string ascii_lower(std::string_view text);
// The same into `out` (its storage is reused: for a loop over many lines).
void ascii_lower(std::string_view text, std::string& out);

}  // namespace bkf
