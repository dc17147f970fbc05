// Text that comes from Steam (titles, game names, descriptions) is shown as the characters it is
// made of: never read as markup that could load a picture from a local file or a network share.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include "flow_fixture.h"
#include "widgets/game_card.h"

namespace bkf::test {
namespace {

const QString HOSTILE_TITLE = QStringLiteral(
    "<img src=\"file:///tmp/bkf-markup-title.png\"> & <a href=\"http://127.0.0.1:9/\">link</a>");
const QString HOSTILE_GAME =
    QStringLiteral("<b>Bold</b> <img src=\"file:///tmp/bkf-markup-game.png\"> Racing");

// What Qt shows for a tool tip: rich text when it looks like markup, else the text itself.
QString shown_tool_tip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

class OutsideTextTest : public FlowTest {
protected:
    OutsideTextTest() : FlowTest(fs::path(BKF_TEST_SOURCE_DIR) / "tests/gui/catalogs/markup_texts.json") {}
};

TEST_F(OutsideTextTest, AMarkupTitleAndGameNameAreShownAsTheirCharactersEverywhere)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    app.root->resize(1400, 800);  // the preview and library panels both in view
    paste(item_url("3300000101"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown_state() == "completed"; }, 60000))
        << app.download->status_label->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !app.library->library_cards.empty() &&
                   app.library->library_cards[0]->title() == HOSTILE_GAME;
        },
        20000));

    EXPECT_EQ(app.preview->preview_title_label->text(), HOSTILE_TITLE);
    EXPECT_TRUE(app.download->summary_label->text().contains(HOSTILE_TITLE));
    EXPECT_TRUE(app.preview->preview_meta_label->text().contains(HOSTILE_GAME));

    // Every label that holds these texts shows them as plain text.
    int labels_with_markup = 0;
    for (const QLabel* label : app.root->findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('<'))) {
            ++labels_with_markup;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_GE(labels_with_markup, 4);  // title, meta, summary, the card's name

    // Tool tips: each shows the whole text its label stands for (the game's name, its folder, where
    // downloads go), character for character, also where the label itself is cut short.
    QStringList shown_tips;
    for (const QLabel* label : app.root->findChildren<QLabel*>()) {
        if (!label->toolTip().isEmpty()) {
            shown_tips << shown_tool_tip(label->toolTip());
            if (label->text().contains(QLatin1Char('<'))) {
                EXPECT_TRUE(shown_tips.back().contains(QLatin1Char('<'))) << label->toolTip().toStdString();
            }
        }
    }
    EXPECT_TRUE(shown_tips.contains(HOSTILE_GAME)) << shown_tips.join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace bkf::test
