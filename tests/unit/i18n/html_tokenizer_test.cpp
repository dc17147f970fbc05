/*
 * Runs small HTML snippets through HtmlTokenizer and compares the handler calls, which Recorder
 * writes into one string. Each run feeds the input, closes the tokenizer and then reads the log.
 * Cutting the same input into pieces must not change the result.
 */
#include "i18n/html_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace bkf {
namespace {

// Writes the tokens as <name>, </name> and [text].
class Recorder : public HtmlTokenHandler {
public:
    std::string log;
    void handle_starttag(std::string_view name) override { log += "<" + std::string(name) + ">"; }
    void handle_endtag(std::string_view name) override { log += "</" + std::string(name) + ">"; }
    void handle_data(std::string_view text) override { log += "[" + std::string(text) + "]"; }
};

std::string tokens(std::string_view html)
{
    Recorder recorder;
    HtmlTokenizer tokenizer(recorder);
    tokenizer.feed(html);
    // Text at the end of the input can be held back until close(), so the log is complete only
    // after it.
    tokenizer.close();
    return recorder.log;
}

TEST(HtmlTokenizer, ReportsTagsAndTextInDocumentOrder)
{
    struct Case {
        const char* html;
        const char* expected;
    };
    // Rules to read from the rows: a self-closing tag reports a start and an end, a comment does
    // not split the text around it, references are decoded once ("&amp;amp;" becomes "&amp;"), and
    // script and style bodies stay raw. An unfinished tag or comment comes out as text.
    const Case cases[] = {
        {"<P Class=x>Hi <B>there</b></P>", "<p>[Hi ]<b>[there]</b></p>"},
        {"a<br/>b<img src='x'/>", "[a]<br></br>[b]<img></img>"},
        {"<a title=\"1 > 0\" href='/x'>link</a>", "<a>[link]</a>"},
        {"<!DOCTYPE html><!-- <p>x</p> -->text", "[text]"},
        {"one<!-- split -->two", "[onetwo]"},
        {"&lt;p&gt; &amp;amp; &#65;&#x42;", "[<p> &amp; AB]"},
        {"<script>if (a<b && c) x = '&amp;';</script>after",
         "<script>[if (a<b && c) x = '&amp;';]</script>[after]"},
        {"<style>p > a {}</STYLE >x", "<style>[p > a {}]</style>[x]"},
        {"<script>never closed <p>", "<script>[never closed <p>]"},
        {"text <!-- never closed", "[text <!-- never closed]"},
        {"<p>cut <a href='x", "<p>[cut <a href='x]"},
        {"1 < 2 <3 </>x</ y>", "[1 < 2 <3 x]"},
        {"<?xml version='1.0'?>body", "[body]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokens(c.html), c.expected) << c.html;
    }
}

TEST(HtmlTokenizer, FeedingInPiecesGivesTheSameTokens)
{
    // Holds the spots where a cut is awkward: a '>' inside quotes, a reference, a comment, and
    // "</b" in a script that only looks like its end tag.
    const std::string html =
        "<!DOCTYPE html><p class='a>b'>x &amp; y<br/></p><script>a</b</script><!--c-->&#8226; z";
    const std::string whole = tokens(html);
    for (std::size_t step = 1; step <= 5; ++step) {
        Recorder recorder;
        HtmlTokenizer tokenizer(recorder);
        for (std::size_t i = 0; i < html.size(); i += step) {
            // substr shortens the last piece when fewer than step characters remain.
            tokenizer.feed(std::string_view(html).substr(i, step));
        }
        tokenizer.close();
        EXPECT_EQ(recorder.log, whole) << "pieces of " << step;
    }
}

}  // namespace
}  // namespace bkf
