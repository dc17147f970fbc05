/*
 * Runs trim_text over a table of inputs, limits and expected results, covering how blanks are
 * collapsed, where a long text is cut and how characters outside the BMP are counted.
 */
#include <gtest/gtest.h>

#include "widgets/trim_text.h"

namespace bkf::ui {
namespace {

struct TrimCase {
    const char* name;
    QString value;
    // Counts characters with the three dots included. At limits 3, 2 and 0 the dots alone remain,
    // so the result can be longer than the limit.
    int limit;
    QString expected;
};

TEST(TrimText, CollapsesWhiteSpaceAndShortensToTheLimit)
{
    // A cut keeps the limit minus three characters, then drops a blank left at the end: "abcdef
    // ghijklmnop" at 10 keeps seven, the last one blank, and so ends as "abcdef...".
    const TrimCase cases[] = {
        {"empty", QString(), 10, QString()},
        {"blanks around and inside", QStringLiteral("  a\n\tb  "), 10, QStringLiteral("a b")},
        {"exactly the limit", QStringLiteral("abcdefghij"), 10, QStringLiteral("abcdefghij")},
        {"twenty characters", QStringLiteral("abcdefghijklmnopqrst"), 10, QStringLiteral("abcdefg...")},
        {"blank before the cut", QStringLiteral("abcdef ghijklmnop"), 10, QStringLiteral("abcdef...")},
        {"limit 3", QStringLiteral("abcdef"), 3, QStringLiteral("...")},
        {"limit 2", QStringLiteral("abcdef"), 2, QStringLiteral("...")},
        {"limit 0", QStringLiteral("abc"), 0, QStringLiteral("...")},
        // Characters, not UTF-16 units: four emoji of two units each fit a limit of 4.
        {"characters outside the BMP", QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600"), 4,
         QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600")},
        {"cut between characters outside the BMP",
         QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"), 4,
         QString::fromUtf8("\U0001F600...")},
        {"accented letters", QString::fromUtf8("Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e"), 9,
         QString::fromUtf8("Caf\u00e9 c...")},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(trim_text(c.value, c.limit), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace bkf::ui
