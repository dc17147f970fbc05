/*
 * Fills "path" in a table of texts and compares the results: each "{path}" is replaced, a mark of
 * another name such as "{count}" stays, an unclosed "{pat" stays, and an inserted value is not
 * searched again.
 */
#include "i18n/text_placeholders.h"

#include <gtest/gtest.h>

namespace bkf {
namespace {

TEST(FillPlaceholder, ReplacesEveryMarkOfThatNameOnly)
{
    struct Case {
        const char* text;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"The output folder cannot be written: {path}", "/srv/out",
         "The output folder cannot be written: /srv/out"},
        {"{path} and {path}", "x", "x and x"},
        {"{count} items in {path}", "/a", "{count} items in /a"},
        {"no mark", "/a", "no mark"},
        {"{path}", "{path}", "{path}"},  // a value holding the mark is not filled again
        {"{pat", "/a", "{pat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_placeholder(c.text, "path", c.value), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace bkf
