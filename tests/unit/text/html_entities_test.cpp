// Character references decoded the way the HTML standard decodes them in text.
#include "text/html_entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace bkf {
namespace {

// Both members point to null-terminated literals, so a case here cannot hold a null byte;
// LeaveOtherBytesAlone passes an explicit length for that.
struct Case {
    const char* input;
    const char* expected;
};

class HtmlReferences : public ::testing::TestWithParam<Case> {};

TEST_P(HtmlReferences, DecodeAsInText)
{
    EXPECT_EQ(decode_html_references(GetParam().input), GetParam().expected);
}

// Decoded text is not scanned again, so "&amp;amp;" gives "&amp;" and not "&". In "&notit;" no
// full name fits, so the legacy name "not" is taken and "it;" stays, while "&notin;" matches as a
// whole. One name can give two code points, as NotNestedGreaterGreater does.
INSTANTIATE_TEST_SUITE_P(
    Named, HtmlReferences,
    ::testing::Values(Case{"&amp;", "&"}, Case{"&lt;b&gt;", "<b>"}, Case{"a&nbsp;b", "a\u00A0b"},
                      Case{"&amp;amp;", "&amp;"}, Case{"&AMP;", "&"}, Case{"&notin;", "\u2209"},
                      // Legacy names work without the semicolon, with the longest such name.
                      Case{"&amp", "&"}, Case{"&ampx", "&x"}, Case{"&copy2026", "\u00A92026"},
                      Case{"&notit;", "\u00ACit;"},
                      // Other names need their semicolon.
                      Case{"&hellip", "&hellip"}, Case{"&hellip;", "\u2026"}, Case{"&unknown;", "&unknown;"},
                      Case{"& x", "& x"}, Case{"&;", "&;"}, Case{"&", "&"}, Case{"a&&b", "a&&b"},
                      Case{"&NotNestedGreaterGreater;", "\u2AA2\u0338"},
                      Case{"&CounterClockwiseContourIntegral;", "\u2233"}));

// The number ends at the first character that is no digit of its base, so "&#38x" gives "&" and
// keeps the "x". The long row of nines does not fit in 64 bits and must not wrap round to a valid
// code point.
INSTANTIATE_TEST_SUITE_P(
    Numeric, HtmlReferences,
    ::testing::Values(Case{"&#38;", "&"}, Case{"&#x26;", "&"}, Case{"&#X26", "&"}, Case{"&#38x", "&x"},
                      Case{"&#x1F600;", "\U0001F600"}, Case{"&#233;", "\u00E9"}, Case{"&#", "&#"},
                      Case{"&#x;", "&#x;"}, Case{"&#;", "&#;"},
                      // The windows-1252 reading of 0x80-0x9F; unassigned ones stay.
                      Case{"&#128;", "\u20AC"}, Case{"&#x92;", "\u2019"}, Case{"&#x9f;", "\u0178"},
                      Case{"&#x81;", "\u0081"},
                      // Null, surrogates and values past U+10FFFF give the replacement character.
                      Case{"&#0;", "\uFFFD"}, Case{"&#xD800;", "\uFFFD"}, Case{"&#x110000;", "\uFFFD"},
                      Case{"&#99999999999999999999999;", "\uFFFD"}, Case{"&#x10FFFF;", "\U0010FFFF"}));

TEST(HtmlEntityTable, HoldsEveryNameOfTheStandardInOrder)
{
    const HtmlEntity* begin = html_entity_table_begin();
    const HtmlEntity* end = html_entity_table_end();
    // The count takes "amp" and "amp;" as two names, as the standard lists legacy names with and
    // without the semicolon.
    EXPECT_EQ(end - begin, 2231);
    EXPECT_TRUE(
        std::is_sorted(begin, end, [](const HtmlEntity& a, const HtmlEntity& b) { return a.name < b.name; }));
}

TEST(HtmlReferences, LeaveOtherBytesAlone)
{
    // The explicit length keeps the text from ending at the null byte. Decoding turns the five
    // bytes of "&amp;" into one, hence 19 bytes before and 15 after.
    const std::string text = std::string("caf\xC3\xA9 \xFF &amp; \0 end", 19);
    EXPECT_EQ(decode_html_references(text), std::string("caf\xC3\xA9 \xFF & \0 end", 15));
}

}  // namespace
}  // namespace bkf
