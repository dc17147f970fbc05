/*
 * Checks the privacy dialog the way a user reaches it, by a click on the main window's privacy
 * button. Each test first builds the app with make_app(), changes privacy_blocks if it needs other
 * text, and only then presses the button. The dialogs are looked up below the app's root widget,
 * and the checks read the resulting text document, its layout and the window's state.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include "app/privacy_dialog.h"
#include "app_fixture.h"
#include "widgets/rounded_button.h"

namespace bkf::test {
namespace {

class PrivacyDialogTest : public AppTest {
protected:
    // The search covers hidden children too, so a dialog counts from its creation until it is
    // destroyed, whether or not it is on screen.
    QList<ui::PrivacyDialog*> open_dialogs() const { return app_->root->findChildren<ui::PrivacyDialog*>(); }

    // Needs make_app() to have run, as it clicks through app_. It throws because ASSERT macros
    // cannot be used in a function that returns a value; gtest reports the exception as a test
    // failure.
    ui::PrivacyDialog& press_privacy_button()
    {
        QTest::mouseClick(app_->privacy_button, Qt::LeftButton, {}, QPoint(10, 10));
        const auto dialogs = open_dialogs();
        if (dialogs.isEmpty()) {
            throw std::runtime_error("no privacy dialog opened");
        }
        return *dialogs.back();
    }
};

TEST_F(PrivacyDialogTest, ShowsEachBlockInItsStyleWithOneEmptyLineBetweenAndIndentedListItems)
{
    ui::NativeDownloaderApp& app = make_app();
    // The spaces leave runs of 60, 50 and 149 characters, so the item has places to wrap.
    const std::string long_item =
        "• " + std::string(60, 'x') + " " + std::string(200, 'w').replace(50, 1, " ");
    app.privacy_blocks = {{"h1", "Privacy"}, {"p", "First."}, {"p", "Second."},
                          {"li", "• One"},   {"li", "• Two"}, {"li", long_item}};
    ui::PrivacyDialog& dialog = press_privacy_button();
    EXPECT_EQ(dialog.windowTitle(), app.t("privacyTitle"));
    EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog.size(), QSize(700, 520));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    const QTextDocument* document = dialog.text_view->document();
    ASSERT_EQ(document->blockCount(), 11);  // six blocks, five empty lines
    struct Expected {
        QString text;
        int points;
        bool bold;
        QColor colour;
        double above;
        double below;
    };
    const QColor body(0xd7, 0xed, 0xf2);
    const std::vector<Expected> expected = {
        {QStringLiteral("Privacy"), 16, true, QColor(0x19, 0xd8, 0xef), 4, 12},
        {QStringLiteral("First."), 10, false, body, 0, 10},
        {QStringLiteral("Second."), 10, false, body, 0, 10},
        {QStringLiteral("• One"), 10, false, body, 0, 8},
        {QStringLiteral("• Two"), 10, false, body, 0, 8},
        {QString::fromStdString(long_item), 10, false, body, 0, 8},
    };
    QTextBlock block = document->begin();
    // Every step after the first moves two blocks: the loop header lands on the empty line and the
    // body goes past it. Entry i is therefore document block 2 * i, and the last entry, 5, is
    // block 10 of 0 to 10.
    for (std::size_t i = 0; i < expected.size(); ++i, block = block.next()) {
        if (i > 0) {
            EXPECT_TRUE(block.text().isEmpty()) << "before block " << i;
            block = block.next();
        }
        const Expected& e = expected[i];
        EXPECT_EQ(block.text(), e.text);
        const QTextCharFormat chars = block.begin().fragment().charFormat();
        EXPECT_EQ(chars.font().pointSize(), e.points) << i;
        EXPECT_EQ(chars.font().bold(), e.bold) << i;
        EXPECT_EQ(chars.foreground().color(), e.colour) << i;
        EXPECT_EQ(block.blockFormat().topMargin(), e.above) << i;
        EXPECT_EQ(block.blockFormat().bottomMargin(), e.below) << i;
    }
    // The long list item wraps: its first line starts 18 pixels in, the wrapped ones 30.
    const auto line_left = [](const QTextBlock& of, int line) {
        // A line's x is relative to its block's layout, so the layout's own position is added to
        // compare lines of different blocks.
        return of.layout()->position().x() + of.layout()->lineAt(line).x();
    };
    // The heading has no indent and serves as the zero point: with its 14 pixels, the item's lines
    // lie at 32 and 44.
    const double left = line_left(document->firstBlock(), 0);
    const QTextBlock last = document->lastBlock();
    ASSERT_GT(last.layout()->lineCount(), 1);
    EXPECT_DOUBLE_EQ(line_left(last, 0) - left, 18.0);
    EXPECT_DOUBLE_EQ(line_left(last, 1) - left, 30.0);
    EXPECT_DOUBLE_EQ(left, 14.0);  // the view's inner margin
}

TEST_F(PrivacyDialogTest, EachPressOpensOneMoreWindowAndTheMainWindowStaysUsable)
{
    ui::NativeDownloaderApp& app = make_app();
    app.root->show();
    press_privacy_button();
    press_privacy_button();
    EXPECT_EQ(open_dialogs().size(), 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // QPointer turns null when the dialog is destroyed, so the wait passes only if closing also
    // deletes it, not if it merely hides.
    QPointer<ui::PrivacyDialog> first(open_dialogs().front());
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    EXPECT_EQ(open_dialogs().size(), 1);
}

TEST_F(PrivacyDialogTest, TheTextCannotBeChanged)
{
    ui::NativeDownloaderApp& app = make_app();
    ui::PrivacyDialog& dialog = press_privacy_button();
    const QString before = dialog.text_view->toPlainText();
    ASSERT_FALSE(before.isEmpty());  // the shipped policy
    EXPECT_TRUE(dialog.text_view->isReadOnly());
    dialog.text_view->setFocus();
    QTest::keyClicks(dialog.text_view, QStringLiteral("typed"));
    // With everything selected, any of the following keys would empty an editable view.
    QTest::keyClick(dialog.text_view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(dialog.text_view, Qt::Key_Delete);
    QTest::keyClick(dialog.text_view, Qt::Key_Backspace);
    QTest::keyClick(dialog.text_view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(dialog.text_view->toPlainText(), before);
    EXPECT_EQ(app.privacy_blocks.front().kind, "h1");
}

TEST_F(PrivacyDialogTest, WithoutBlocksTheTextViewIsEmpty)
{
    ui::NativeDownloaderApp& app = make_app();
    app.privacy_blocks.clear();
    ui::PrivacyDialog& dialog = press_privacy_button();
    EXPECT_EQ(dialog.text_view->toPlainText(), QString());
    // An empty QTextDocument still holds one empty block, so the count is 1 and not 0.
    EXPECT_EQ(dialog.text_view->document()->blockCount(), 1);
}

}  // namespace
}  // namespace bkf::test
