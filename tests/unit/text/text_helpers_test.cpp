// The text helpers on the documented examples, on code points outside ASCII and on broken UTF-8.
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "text/utf8_text.h"

namespace bkf {
namespace {

// The members are std::string, so a case owns its bytes and its size is known without a search for
// a null byte.
struct Case {
    std::string input;
    std::string expected;
};

// The marks around the input make spaces at its ends visible in the test output.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << "‹" << c.input << "›";
}

// ---- normalise_reason --------------------------------------------------------------------------

class NormaliseReason : public ::testing::TestWithParam<Case> {};

TEST_P(NormaliseReason, GivesOneCleanLine)
{
    EXPECT_EQ(normalise_reason(GetParam().input), GetParam().expected);
}

// White space, dashes, colons and commas go from both ends, and each run of white space inside
// becomes one space. Inside the text the punctuation stays, as in "a -- b". A minus sign at the
// start counts as a dash, so "-5" gives "5", and a text of nothing but such characters gives an
// empty one.
INSTANTIATE_TEST_SUITE_P(
    Examples, NormaliseReason,
    ::testing::Values(Case{"  - Error: timed out ,\n", "Error: timed out"}, Case{": , -", ""},
                      Case{"a -- b", "a -- b"}, Case{"-5", "5"}, Case{"", ""}, Case{"a\t\t\r\nb", "a b"},
                      // No-break and ideographic spaces are white space too.
                      Case{"\u00A0\u3000Error:\u2003 disk full\u2029", "Error: disk full"},
                      // U+200B and U+FEFF are not white space.
                      Case{"\u200Bx\uFEFF", "\u200Bx\uFEFF"}, Case{"--:,x,:--", "x"}));

// ---- safe_name ---------------------------------------------------------------------------------

class SafeName : public ::testing::TestWithParam<Case> {};

TEST_P(SafeName, MakesAUsableFolderName)
{
    EXPECT_EQ(safe_name(GetParam().input), GetParam().expected);
}

// A character Windows forbids, or a control character, acts as a space. Runs of spaces then shrink
// to one, and spaces and full stops go from both ends: "  My:Mod?  Pack 2. " ends as "My Mod Pack
// 2". Dashes at the ends stay, unlike in normalise_reason. If nothing is left the result is
// "item".
INSTANTIATE_TEST_SUITE_P(Examples, SafeName,
                         ::testing::Values(Case{"  My:Mod?  Pack 2. ", "My Mod Pack 2"},
                                           Case{"Half-Life 2: Deathmatch", "Half-Life 2 Deathmatch"},
                                           Case{"a/b\\c", "a b c"}, Case{"<Title>", "Title"},
                                           Case{"...", "item"}, Case{"  . . ", "item"}, Case{"", "item"},
                                           Case{"<>:\"/\\|?*. .", "item"}, Case{"Straße", "Straße"},
                                           Case{"a\x01\x1f b", "a b"}, Case{"x\u3000\u00A0y", "x y"},
                                           Case{".hidden.", "hidden"}, Case{"-dash-", "-dash-"}));

TEST(SafeNameLimits, KeepsTheFirstEightyCodePoints)
{
    EXPECT_EQ(safe_name(std::string(100, 'a')), std::string(80, 'a'));
    // Each "ü" takes two bytes in UTF-8, so a limit counted in bytes would keep 40 of them and one
    // counted in code points keeps 80.
    std::string umlauts;
    for (int i = 0; i < 100; ++i) {
        umlauts += "ü";
    }
    std::string expected;
    for (int i = 0; i < 80; ++i) {
        expected += "ü";
    }
    EXPECT_EQ(safe_name(umlauts), expected);
}

// Windows drops a space or a full stop at the end of a name, so a cut that ends in one is trimmed.
TEST(SafeNameLimits, ANameCutAtASpaceOrAFullStopLosesIt)
{
    // The first 80 code points are 79 letters and the space, and trimming after the cut leaves 79.
    EXPECT_EQ(safe_name(std::string(79, 'a') + " tail"), std::string(79, 'a'));
    // Here the cut keeps 78 letters, a full stop and a space. Both must go, so the trim has to
    // repeat until neither is at the end.
    EXPECT_EQ(safe_name(std::string(78, 'a') + ". .tail"), std::string(78, 'a'));
}

// Names that Windows takes for a device whatever their extension: they get a "_" after the
// device word, so the folder or file is an ordinary one.
class SafeNameDevice : public ::testing::TestWithParam<Case> {};

TEST_P(SafeNameDevice, IsMadeAnOrdinaryName)
{
    EXPECT_EQ(safe_name(GetParam().input), GetParam().expected);
}

// The part before the first full stop is compared in any case, and the "_" goes straight after the
// device word, before a space or an extension: "CON .txt" gives "CON_ .txt". The superscript
// digits count as port numbers too. The check works on the cleaned name, so "CON?" and "lpt9." are
// caught although they only become device words once their last character has gone.
INSTANTIATE_TEST_SUITE_P(
    Examples, SafeNameDevice,
    ::testing::Values(Case{"CON", "CON_"}, Case{"con", "con_"}, Case{"PRN", "PRN_"}, Case{"Aux", "Aux_"},
                      Case{"NUL.txt", "NUL_.txt"}, Case{"nul.tar.gz", "nul_.tar.gz"}, Case{"COM1", "COM1_"},
                      Case{"com9.log", "com9_.log"}, Case{"LPT1", "LPT1_"}, Case{"lpt9.", "lpt9_"},
                      Case{"COM0", "COM0_"}, Case{"COM\u00B9", "COM\u00B9_"},
                      Case{"LPT\u00B3.x", "LPT\u00B3_.x"}, Case{"  CON  ", "CON_"},
                      Case{"CON .txt", "CON_ .txt"}, Case{"CON?", "CON_"},
                      // Only the whole first part is a device word.
                      Case{"CONSOLE", "CONSOLE"}, Case{"COM10", "COM10"}, Case{"LPT", "LPT"},
                      Case{"NULL.txt", "NULL.txt"}, Case{"my CON", "my CON"},
                      Case{"COM\u00B2x", "COM\u00B2x"}, Case{"x.CON", "x.CON"}));

TEST(SafeNameLimits, ADeviceNameAtTheLengthLimitStaysWithinIt)
{
    // The name is exactly 80 code points long. The "_" would make it 81, so one letter at the end
    // is given up: 5 for "CON_." and 75 letters.
    const std::string name = "CON." + std::string(76, 'a');
    EXPECT_EQ(safe_name(name), "CON_." + std::string(75, 'a'));
}

TEST(SafeNameLimits, FallbackIsReturnedAsGiven)
{
    // The second argument takes the place of "item" when cleaning leaves nothing, as it does for a
    // name of three forbidden characters.
    EXPECT_EQ(safe_name("???", "game"), "game");
    EXPECT_EQ(safe_name("", "3141592653"), "3141592653");
}

// ---- clean_description -------------------------------------------------------------------------

class CleanDescription : public ::testing::TestWithParam<Case> {};

TEST_P(CleanDescription, GivesPlainText)
{
    EXPECT_EQ(clean_description(GetParam().input), GetParam().expected);
}

// References are decoded before tags are removed, so "&lt;b&gt;" is taken out like a written tag.
// Whatever stands between "<" and a later ">" counts as a tag, which is why "5 < 6 and 7 > 3"
// shrinks to "5 3"; an empty pair or an unclosed "<" stays. List items start a new line with a
// bullet, and several blank lines become one.
INSTANTIATE_TEST_SUITE_P(
    Examples, CleanDescription,
    ::testing::Values(
        Case{"Hello [b]World[/b] &amp; <br>more", "Hello World &\nmore"},
        Case{"[h1]Title[/h1]\n\nText&nbsp;here", "Title\n\nText here"}, Case{"a [] b", "a [] b"},
        // An inline tag leaves nothing: no space before the full stop after a link.
        Case{"the [url=https://example.com/f]thread[/url]. Bye", "the thread. Bye"},
        Case{"Intro\n[list]\n[*]One\n[*]Two\n[/list]\nEnd", "Intro\n\n\u2022 One\n\u2022 Two\n\nEnd"},
        Case{"[list][*]Trebuchets[*]Night  assaults[/list]", "\u2022 Trebuchets\n\u2022 Night assaults"},
        Case{"<b>Arena</b>.<br>Uploaded<br><br>Unzip into <i>maps/</i>.",
             "Arena.\nUploaded\n\nUnzip into maps/."},
        Case{"a \r\n \r\n\r\n\r\n b\n", "a\n\nb"}, Case{"5 < 6 and 7 > 3", "5 3"},
        Case{"&lt;b&gt;bold&lt;/b&gt;", "bold"}, Case{"[url=https://example.com/a]link[/url]", "link"},
        Case{"a <> b", "a <> b"}, Case{"open < never closed", "open < never closed"}, Case{"[/]x", "x"},
        Case{"tag <spans\nlines> end", "tag end"}, Case{"", ""},
        // Spoilers sit inside a sentence; a table's cells stay apart.
        Case{"The killer is [spoiler]Bob[/spoiler]!", "The killer is Bob!"},
        Case{"[table][tr][td]Speed[/td][td]100[/td][/tr][/table]", "Speed 100"}));

TEST(CleanDescriptionLimits, CutsToFourHundredTwentyCodePointsWithoutTrimmingAfter)
{
    // A cut just after a line break or a list's bullet ends before them.
    EXPECT_EQ(clean_description(std::string(419, 'x') + "\n\nmore"), std::string(419, 'x'));
    // The list turns into a line break and a bullet, which are code points 419 and 420. The cut
    // keeps them without their item, so both are dropped and the 418 letters remain.
    EXPECT_EQ(clean_description(std::string(418, 'x') + "[list][*]item[/list]"), std::string(418, 'x'));
    // Code point 420 is the space before "yz". It stays, because a cut drops line breaks and
    // bullets at the end but not a plain space.
    const std::string text = std::string(419, 'x') + " yz";
    EXPECT_EQ(clean_description(text), std::string(419, 'x') + " ");
    std::string long_text;
    for (int i = 0; i < 500; ++i) {
        long_text += "é";
    }
    // An "é" is two bytes, so 420 code points make 840 bytes; a cut in the middle of a letter
    // would give another size.
    EXPECT_EQ(clean_description(long_text).size(), 420u * 2);
}

// ---- format_bytes ------------------------------------------------------------------------------

struct BytesCase {
    // A missing size gives the same "0 KB" as zero, a negative number and NaN.
    std::optional<double> bytes;
    std::string expected;
};

class FormatBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FormatBytes, GivesValueAndUnit)
{
    EXPECT_EQ(format_bytes(GetParam().bytes), GetParam().expected);
}

// Bytes have no decimals, larger units have two below 10 and one from 10 on. Unit and decimals are
// chosen before rounding: 10239 / 1024 is just under 10 and prints as "10.00 KB", and 1048575
// stays in KB as "1024.0 KB". Ties go to the even digit, so 1152 / 1024 = 1.125 gives "1.12" and
// both 1.5 and 2.5 give "2 B". TB is the last unit.
INSTANTIATE_TEST_SUITE_P(
    Examples, FormatBytes,
    ::testing::Values(BytesCase{0, "0 KB"}, BytesCase{-5, "0 KB"}, BytesCase{std::nullopt, "0 KB"},
                      BytesCase{1, "1 B"}, BytesCase{1023, "1023 B"}, BytesCase{1024, "1.00 KB"},
                      BytesCase{1152, "1.12 KB"}, BytesCase{1536, "1.50 KB"}, BytesCase{10239, "10.00 KB"},
                      BytesCase{10240, "10.0 KB"}, BytesCase{1048575, "1024.0 KB"},
                      BytesCase{1048576, "1.00 MB"}, BytesCase{std::pow(1024.0, 4), "1.00 TB"},
                      BytesCase{std::pow(1024.0, 5), "1024.0 TB"}, BytesCase{0.5, "0 B"},
                      BytesCase{1.5, "2 B"}, BytesCase{2.5, "2 B"}, BytesCase{std::nan(""), "0 KB"}));

TEST(FormatBytesLimits, WritesEveryDigitOfAHugeSize)
{
    // A size far past a petabyte stays in TB with all its integer digits, as the fixed notation asks.
    for (const double bytes : {1e300, std::numeric_limits<double>::max()}) {
        const std::string text = format_bytes(bytes);
        // The length of the text must match what was written into it; null bytes would show a part
        // that was never filled.
        EXPECT_EQ(text.find('\0'), std::string::npos) << bytes;
        EXPECT_TRUE(text.ends_with(".0 TB")) << text;
        // ".0 TB" has five characters, so the first character that is not a digit must be that
        // full stop, with no exponent or separator before it.
        EXPECT_EQ(text.find_first_not_of("0123456789"), text.size() - 5) << text;
    }
    EXPECT_TRUE(format_bytes(1e300).starts_with("90949470177292")) << format_bytes(1e300);
    // 1e300 / 1024^4 is about 9.09e287, which has 288 digits before the full stop; ".0 TB" adds
    // five.
    EXPECT_EQ(format_bytes(1e300).size(), 288u + 5u);
}

// ---- shared helpers ----------------------------------------------------------------------------

TEST(TrimWhitespace, RemovesTheProgramsWhiteSpaceOnly)
{
    EXPECT_EQ(trim_whitespace(" \t\u00A0 name \u3000\n"), "name");
    EXPECT_EQ(trim_whitespace("\u200Bname"), "\u200Bname");
    EXPECT_EQ(trim_whitespace("   "), "");
    // Collapsing alone does not trim: the runs at both ends become one space each.
    EXPECT_EQ(collapse_whitespace(" a \t\n b "), " a b ");
}

TEST(TrimWhitespace, KnowsExactlyTheTwentyNineWhiteSpaceCodePoints)
{
    // The set goes beyond the usual ASCII spaces: the separators U+001C to U+001F and the
    // next-line character U+0085 belong to it as well.
    const std::u32string white =
        U"\u0009\u000A\u000B\u000C\u000D\u001C\u001D\u001E\u001F\u0020\u0085\u00A0"
        U"\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
        U"\u2028\u2029\u202F\u205F\u3000";
    // A code point lost from or added to the literal would change what the loop covers, so the
    // test stops here if the count is off.
    ASSERT_EQ(white.size(), 29u);
    for (const char32_t c : white) {
        std::u32string text = U"x";
        text.push_back(c);
        text.push_back(U'y');
        std::string utf8;
        for (const char32_t ch : text) {
            // One to three bytes are enough because the highest code point in the list is U+3000.
            // For example U+00A0 gives C2 A0 and U+3000 gives E3 80 80.
            if (ch < 0x80) {
                utf8.push_back(static_cast<char>(ch));
            } else if (ch < 0x800) {
                utf8.push_back(static_cast<char>(0xC0 | (ch >> 6)));
                utf8.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
            } else {
                utf8.push_back(static_cast<char>(0xE0 | (ch >> 12)));
                utf8.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
                utf8.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
            }
        }
        EXPECT_EQ(normalise_reason(utf8), "x y") << "U+" << std::hex << static_cast<unsigned>(c);
    }
    // These are invisible or easily taken for spaces but are not in the set, so trimming must
    // return them untouched.
    for (const char* other : {"\u200B", "\uFEFF", "\u180E", "\u00AD"}) {
        EXPECT_EQ(trim_whitespace(other), other);
    }
}

// ASCII text takes a shorter way through the cleaning helpers, which must end where the way for
// any text ends: each text is cleaned as it is, and with its 'x' written as 'é' (a letter outside
// ASCII, which sends it the general way) and turned back after.
TEST(AsciiText, IsCleanedAsAnyTextIs)
{
    // The cleaning function comes in as a pointer, so the same detour serves each helper that
    // takes a string_view and returns a string. The text must be ASCII: an "é" already in it would
    // come back as "x".
    const auto the_general_way = [](std::string (*clean)(std::string_view), const std::string& text) {
        std::string wide;
        for (const char c : text) {
            wide += c == 'x' ? std::string("é") : std::string(1, c);
        }
        std::string cleaned = clean(wide);
        for (auto at = cleaned.find("é"); at != std::string::npos; at = cleaned.find("é", at)) {
            // The "é" is two bytes long and the "x" one, so the text shrinks; searching again from
            // the same place misses nothing.
            cleaned.replace(at, 2, "x");
        }
        return cleaned;
    };
    // The loop starts at the null byte, so the one-character string is built with a count and not
    // from a literal.
    for (int byte = 0; byte < 0x80; ++byte) {
        const std::string c(1, static_cast<char>(byte));
        // The patterns put the byte at the start, at the end, doubled, next to other white space
        // and next to the dashes, colons and commas that normalise_reason strips. Each holds an
        // 'x', without which the text would stay ASCII and both sides would run the same way.
        for (const std::string& text :
             {c + "x", "x" + c, c + c + "x" + c + c + "y" + c + c, c + " x" + c + "\t" + c,
              "x" + c + "-" + c + ":", ": " + c + "x" + c + ","}) {
            EXPECT_EQ(normalise_reason(text), the_general_way(normalise_reason, text)) << byte;
            EXPECT_EQ(trim_whitespace(text), the_general_way(trim_whitespace, text)) << byte;
        }
    }
}

// Both run over many bytes at a time; every byte, at every place of texts of any length, counts.
TEST(AsciiText, LowerCasingAndTheAsciiTestSeeEveryByte)
{
    // The lengths begin with the empty text and pass 8, 16 and 32, so a block of any of these
    // sizes is met with and without bytes left over.
    for (std::size_t size = 0; size <= 48; ++size) {
        std::string text;
        std::string expected;
        for (std::size_t i = 0; i < size; ++i) {
            // 37 is odd and so shares no factor with 128, which keeps the bytes of one text
            // distinct. Adding the size shifts the pattern, so a place sees another byte at each
            // length: place 0 holds '%' at size 1 and 'J' at size 2.
            const auto byte = static_cast<unsigned char>(((i + size) * 37) % 0x80);
            text.push_back(static_cast<char>(byte));
            expected.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
        }
        EXPECT_EQ(ascii_lower(text), expected) << size;
        EXPECT_TRUE(is_ascii(text)) << size;
        for (std::size_t i = 0; i < size; ++i) {
            std::string high = text;
            // Setting the top bit makes exactly one byte non-ASCII. Between ASCII neighbours it is
            // not valid UTF-8, so both functions have to work on bytes and not on code points.
            high[i] = static_cast<char>(0x80 | text[i]);
            EXPECT_FALSE(is_ascii(high)) << size << " " << i;
            std::string lowered = expected;
            lowered[i] = high[i];  // bytes outside ASCII are kept
            EXPECT_EQ(ascii_lower(high), lowered) << size << " " << i;
        }
    }
    // The output string starts out longer than the result, so old content that is kept or appended
    // to would show.
    std::string out = "old and longer text";
    ascii_lower("AbC", out);
    EXPECT_EQ(out, "abc");
}

TEST(CaseFolding, FoldsFullyAndKeepsUnfoldedLettersApart)
{
    // Full folding may lengthen a text: "ß" becomes "ss".
    EXPECT_EQ(casefold("Straße"), "strasse");
    EXPECT_EQ(casefold("Half-Life 2: DEATHMATCH"), "half-life 2: deathmatch");
    // The last letter differs in the lower-case spelling, "ς" against "σ", and folding brings both
    // to the same letter.
    EXPECT_EQ(casefold("ΣΊΣΥΦΟΣ"), casefold("σίσυφος"));
    EXPECT_EQ(casefold("Thumbs.db"), "thumbs.db");
}

TEST(LowerCasing, LowersEveryScriptLikeTheUnicodeMapping)
{
    EXPECT_EQ(to_lower("SUCCESS. Downloaded Item"), "success. downloaded item");
    // Lower-casing keeps "ß", where casefold writes "ss", so the two cannot stand in for each
    // other.
    EXPECT_EQ(to_lower("Straße ÄÖÜ"), "straße äöü");
    // One code point becomes two, the letter i and a combining dot above.
    EXPECT_EQ(to_lower("İ"), "i\u0307");
    // A capital sigma depends on its place: at the end of the first word it becomes "ς", at the
    // start of the second "σ".
    EXPECT_EQ(to_lower("ΟΔΟΣ ΣΑ"), "οδος σα");
}

TEST(BrokenUtf8, IsRepairedToReplacementCharacters)
{
    EXPECT_EQ(normalise_reason("bad \xFF byte"), "bad \uFFFD byte");
    EXPECT_EQ(safe_name("ab\xC3"), "ab\uFFFD");
    // A sequence that breaks off counts as one error: the two bytes E2 82 give a single U+FFFD.
    // The encoded surrogate below gives three, because A0 cannot follow ED and each byte is then
    // an error of its own.
    EXPECT_EQ(trim_whitespace("\xE2\x82 x"), "\uFFFD x");
    EXPECT_EQ(casefold("A\xF0\x9F"), "a\uFFFD");
    // An encoded surrogate is not valid UTF-8 either.
    EXPECT_EQ(safe_name("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace bkf
