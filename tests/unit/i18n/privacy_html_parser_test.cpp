/*
 * Runs HTML strings through PrivacyHtmlParser and compares the blocks it yields, each a kind such
 * as "h1", "p" or "li" with its text. The tests feed a document, close the parser and then read
 * sections() or text(). Both sides of most comparisons pass through describe, which flattens a
 * block list into one string. Besides the table of small documents, one document is fed in pieces
 * of several lengths, and the shipped policy is checked by its shape, not its exact wording.
 */
#include "i18n/privacy_html_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_fixtures.h"

namespace bkf {
namespace {

const std::string BULLET = "\u2022 ";

PrivacyBlocks parse(std::string_view html)
{
    PrivacyHtmlParser parser;
    parser.feed(html);
    // close() has to come before the blocks are read: text still open at the end of the input, as
    // in "<h2>Unfinished", is finished there.
    parser.close();
    return parser.sections();
}

// Turns blocks into one line such as "[h1|Privacy][p|We store nothing.]". Comparing these lines
// checks kind, text, order and number at once, and a failed comparison prints both lists in full.
std::string describe(const PrivacyBlocks& blocks)
{
    std::string out;
    for (const PrivacyBlock& block : blocks) {
        out += "[" + block.kind + "|" + block.text + "]";
    }
    return out;
}

struct ParseCase {
    const char* name;
    std::string html;
    PrivacyBlocks expected;
};

TEST(PrivacyHtmlParser, TurnsMarkupIntoBlocks)
{
    // Runs of text from separate inline elements are joined by one space even where the source has
    // none, so "<b>Note</b>: read" is expected as "Note : read". Kinds are expected in lower case,
    // and h3 as well as loose text comes out as "p".
    const std::vector<ParseCase> cases = {
        {"heading and paragraph with folded whitespace",
         "<h1>Privacy</h1><p>We   store\n nothing.</p>",
         {{"h1", "Privacy"}, {"p", "We store nothing."}}},
        {"list items with a line break",
         "<ul><li>One</li><li>Two<br>lines</li></ul>",
         {{"li", BULLET + "One"}, {"li", BULLET + "Two\nlines"}}},
        {"empty list item keeps the bare bullet, empty paragraph vanishes",
         "<ul><li></li></ul><p></p><p>   </p>",
         {{"li", "\u2022"}}},
        {"loose text is a paragraph up to the next block tag",
         "<body>Intro <div>text</div> more<h2>Next</h2></body>",
         {{"p", "Intro text more"}, {"h2", "Next"}}},
        {"loose text ends at a closing li as well", "Before</li>After", {{"p", "Before"}, {"p", "After"}}},
        {"loose text at the end of the document",
         "<h1>T</h1>tail <b>words</b>",
         {{"h1", "T"}, {"p", "tail words"}}},
        {"head, style and script never show",
         "<html><head><title>Secret</title><style>p{color:red}</style></head><body>"
         "<p>Shown</p><script>var a = '<p>no</p>';</script><p>Also</p></body></html>",
         {{"p", "Shown"}, {"p", "Also"}}},
        {"character references: ampersand, no-break space folds into a space",
         "<p>Tom &amp; Jerry&nbsp;&nbsp;run &#8212; &#x41;</p>",
         {{"p", "Tom & Jerry run \u2014 A"}}},
        {"two br give one line break, a leading br gives none",
         "<p><br>First<br><br/>Second</p>",
         {{"p", "First\nSecond"}}},
        {"a br outside a paragraph or item does nothing",
         "<h1>A<br>B</h1><br><p>x</p>",
         {{"h1", "A B"}, {"p", "x"}}},
        {"nested list gives two items, the outer end adds nothing",
         "<ul><li>One<ul><li>Two</li></ul></li></ul>",
         {{"li", BULLET + "One"}, {"li", BULLET + "Two"}}},
        {"self-closing p gives no block; self-closing br acts as br",
         "<p/>Text<br/>more",
         {{"p", "Text\nmore"}}},
        {"inline pieces are joined with exactly one space",
         "<p><b>Note</b>: read <i>this</i>.</p>",
         {{"p", "Note : read this ."}}},
        {"tag names are matched in any case",
         "<H1>Big</H1><P>Small</P><LI>Item</LI>",
         {{"h1", "Big"}, {"p", "Small"}, {"li", BULLET + "Item"}}},
        {"comments, doctype and attributes are passed over",
         "<!DOCTYPE html><!-- <p>hidden</p> --><p class=\"a>b\" title='x'>Kept</p>",
         {{"p", "Kept"}}},
        {"stray end tags and unknown tags do nothing",
         "</div></style></script><h3>Small head</h3><p>x</p></span>",
         {{"p", "Small head"}, {"p", "x"}}},
        {"an unclosed script hides the rest",
         "<p>Before</p><script>let x = 1; <p>never</p>",
         {{"p", "Before"}}},
        {"an unclosed head hides the rest", "<p>Before</p><head><p>never</p>", {{"p", "Before"}}},
        {"an open block is finished when the parser closes", "<h2>Unfinished", {{"h2", "Unfinished"}}},
        {"unterminated markup at the end is text", "<p>Price <b", {{"p", "Price <b"}}},
        {"a lone less-than sign is text", "<p>1 < 2 and 3 <4</p>", {{"p", "1 < 2 and 3 <4"}}},
        {"unicode whitespace is folded too", "<p>a\u2003\u3000b\tc</p>", {{"p", "a b c"}}},
    };
    for (const ParseCase& c : cases) {
        // A failed EXPECT does not stop the loop, so the remaining cases still run; the case name
        // tells which one failed.
        EXPECT_EQ(describe(parse(c.html)), describe(c.expected)) << c.name;
    }
}

TEST(PrivacyHtmlParser, SameBlocksHoweverTheDocumentIsCut)
{
    // Holds constructs that a cut can split in the middle: a doctype, a comment, a quoted
    // attribute, two character references, a '>' inside the style and a '<' inside the script.
    const std::string html =
        "<!DOCTYPE html><html><head><style>h1 { x: '>' }</style></head><body><!-- note -->"
        "<h1 class=\"t\">Privacy &amp; you</h1><p>We<br/>store <b>nothing</b>.</p>"
        "<script>if (a < b) {}</script><ul><li>One</li></ul>Trailing &eacute;</body></html>";
    const PrivacyBlocks whole = parse(html);
    // The four blocks are the h1, the p, the li and the loose "Trailing" text. Without this check,
    // a parser that yields nothing in both ways of feeding would pass the comparison below.
    ASSERT_EQ(whole.size(), 4u);
    for (std::size_t step = 1; step < 8; ++step) {
        // A new parser for each piece length keeps blocks of the previous round out of this one.
        PrivacyHtmlParser parser;
        for (std::size_t i = 0; i < html.size(); i += step) {
            // substr shortens the last piece when the length is not a multiple of step, so the
            // pieces add up to the whole document.
            parser.feed(std::string_view(html).substr(i, step));
        }
        parser.close();
        EXPECT_EQ(describe(parser.sections()), describe(whole)) << "pieces of " << step;
    }
}

TEST(PrivacyHtmlParser, TextJoinsBlocksWithABlankLine)
{
    PrivacyHtmlParser parser;
    parser.feed("<h1> A </h1><p>B<br>C</p><li>D</li>");
    parser.close();
    // A br inside the paragraph gives one newline, while blocks are two newlines apart. The item
    // gets its bullet although no ul surrounds it.
    EXPECT_EQ(parser.text(), "A\n\nB\nC\n\n\u2022 D");

    PrivacyHtmlParser empty;
    empty.close();
    EXPECT_EQ(empty.text(), "");
    EXPECT_TRUE(empty.sections().empty());
}

TEST(PrivacyHtmlParser, ShippedPolicyParsesIntoHeadingsParagraphsAndItems)
{
    const std::string html = bkf::test::read_file(BKF_TEST_SOURCE_DIR "/resources/serverp.html");
    ASSERT_FALSE(html.empty());
    const PrivacyBlocks blocks = parse(html);
    // Stops the test here when there are no blocks, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().kind, "h1");
    int h2 = 0, p = 0, li = 0;
    for (const PrivacyBlock& block : blocks) {
        EXPECT_FALSE(block.text.empty());
        EXPECT_EQ(block.text.find('<'), std::string::npos) << "markup left in: " << block.text;
        // Both searches give the same position when the first '&' is followed by a space, and both
        // give npos when there is none. "Tom & Jerry" gives 4 and 4; a leftover "&amp;" gives 0
        // and npos, which fails.
        EXPECT_EQ(block.text.find("&"), block.text.find("& ")) << "undecoded reference in: " << block.text;
        h2 += block.kind == "h2";
        p += block.kind == "p";
        li += block.kind == "li";
        if (block.kind == "li") {
            EXPECT_TRUE(block.text.starts_with(BULLET)) << block.text;
        }
    }
    // These are lower bounds, so the policy may grow without a change here.
    EXPECT_GE(h2, 4);
    EXPECT_GE(p, 4);
    EXPECT_GE(li, 6);
    // The document says what is never stored.
    EXPECT_NE(describe(blocks).find("password"), std::string::npos);
}

}  // namespace
}  // namespace bkf
