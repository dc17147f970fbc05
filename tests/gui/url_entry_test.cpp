#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QTest>

#include "app_fixture.h"
#include "widgets/rounded_button.h"

namespace bkf::test {
namespace {

const QString ADDRESS = QStringLiteral("https://steamcommunity.com/sharedfiles/filedetails/?id=3300000001");

class UrlEntryTest : public AppTest {
protected:
    UrlEntryTest() : app(make_app()), entry(*app.url_entry) { app.root->resize(700, 470); }

    void focus(QEvent::Type type)
    {
        QFocusEvent event(type, Qt::TabFocusReason);
        QApplication::sendEvent(&entry, &event);
    }

    bool shows_placeholder() const
    {
        return app.placeholder_active && entry.text() == app.t("placeholder") && entry.font().italic() &&
               entry.styleSheet().contains(QStringLiteral("#7f9aa4"));
    }

    bool shows_text(const QString& text) const
    {
        return !app.placeholder_active && entry.text() == text && !entry.font().italic() &&
               entry.styleSheet().contains(QStringLiteral("#effcff"));
    }

    ui::NativeDownloaderApp& app;
    QLineEdit& entry;
};

TEST_F(UrlEntryTest, TypingOverThePlaceholderLeavesOnlyTheTypedCharacter)
{
    ASSERT_TRUE(shows_placeholder());
    QTest::keyClick(&entry, Qt::Key_Left);
    QTest::keyClick(&entry, Qt::Key_Shift);
    EXPECT_TRUE(shows_placeholder());  // keys without a character leave it
    QTest::keyClick(&entry, Qt::Key_H);
    EXPECT_TRUE(shows_text(QStringLiteral("h")));
}

TEST_F(UrlEntryTest, ASpaceTypedIntoTheEmptyFieldBringsThePlaceholderBackUntilTheNextCharacter)
{
    focus(QEvent::FocusIn);
    QTest::keyClick(&entry, Qt::Key_Space);
    EXPECT_TRUE(shows_placeholder());
    QTest::keyClick(&entry, Qt::Key_H);
    EXPECT_TRUE(shows_text(QStringLiteral("h")));
}

TEST_F(UrlEntryTest, FocusClearsThePlaceholderAndLeavingTheEmptyFieldBringsItBack)
{
    focus(QEvent::FocusIn);
    EXPECT_TRUE(shows_text(QString()));
    focus(QEvent::FocusOut);
    EXPECT_TRUE(shows_placeholder());
    focus(QEvent::FocusIn);
    QTest::keyClicks(&entry, QStringLiteral("abc"));
    focus(QEvent::FocusOut);
    EXPECT_TRUE(shows_text(QStringLiteral("abc")));  // user text stays
}

TEST_F(UrlEntryTest, PastingByKeyboardOrMenuReplacesThePlaceholderWithTheClipboardText)
{
    struct Paste {
        const char* name;
        std::function<void(QLineEdit&, ui::NativeDownloaderApp&)> perform;
    };
    const Paste pastes[] = {
        {"Ctrl+V",
         [](QLineEdit& e, ui::NativeDownloaderApp&) { QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert",
         [](QLineEdit& e, ui::NativeDownloaderApp&) {
             QTest::keyClick(&e, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"menu", [](QLineEdit&, ui::NativeDownloaderApp& a) { a.entry_menu_actions[1]->trigger(); }},
    };
    for (const Paste& paste : pastes) {
        app._set_placeholder();
        QApplication::clipboard()->setText(ADDRESS);
        paste.perform(entry, app);
        EXPECT_TRUE(shows_text(ADDRESS)) << paste.name << ": " << entry.text().toStdString();
    }
    // The menu's paste lets the address handler look at the field shortly after.
    EXPECT_TRUE(app.menu_sync_after.isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.menu_sync_after.isActive(); }, 2000));
    EXPECT_TRUE(shows_text(ADDRESS));
}

TEST_F(UrlEntryTest, RightClickOpensTheMenuWithItsFiveCommands)
{
    app.root->show();
    QTest::mousePress(&entry, Qt::RightButton, {}, QPoint(20, 10));
    EXPECT_TRUE(app.entry_menu->isVisible());
    const QList<QAction*> actions = app.entry_menu->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), app.t("menuCopy"));
    EXPECT_EQ(actions[1]->text(), app.t("menuPaste"));
    EXPECT_EQ(actions[2]->text(), app.t("menuCut"));
    EXPECT_EQ(actions[3]->text(), app.t("menuDelete"));
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text(), app.t("menuSelectAll"));
    app.entry_menu->hide();
}

TEST_F(UrlEntryTest, MenuCommandsCopyCutDeleteAndSelectAll)
{
    const auto command = [this](int index) { app.entry_menu_actions[index]->trigger(); };
    command(5);  // select all with the placeholder shown selects nothing
    EXPECT_FALSE(entry.hasSelectedText());
    command(3);  // delete with the placeholder shown changes nothing
    EXPECT_TRUE(shows_placeholder());

    app._clear_placeholder_if_needed();
    entry.setText(ADDRESS);
    command(5);
    EXPECT_EQ(entry.selectedText(), ADDRESS);
    EXPECT_EQ(entry.cursorPosition(), ADDRESS.size());
    QApplication::clipboard()->clear();
    command(0);
    EXPECT_EQ(QApplication::clipboard()->text(), ADDRESS);

    entry.setSelection(0, 8);
    command(3);  // deletes the selection only
    EXPECT_TRUE(shows_text(ADDRESS.mid(8)));
    command(3);  // no selection: the whole text, and the placeholder comes back
    EXPECT_TRUE(shows_placeholder());

    app._clear_placeholder_if_needed();
    entry.setText(ADDRESS);
    entry.selectAll();
    command(2);
    EXPECT_EQ(QApplication::clipboard()->text(), ADDRESS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.menu_sync_after.isActive(); }, 2000));
    EXPECT_TRUE(shows_placeholder());
}

TEST_F(UrlEntryTest, UsesThirteenPointsBesideThePreviewPanelElseFifteen)
{
    struct Case {
        int width, height;
        bool placeholder;
        int points;
    };
    const Case cases[] = {
        {700, 470, true, 15}, {700, 470, false, 15}, {1400, 800, true, 13}, {1400, 800, false, 13}};
    for (const Case& c : cases) {
        if (c.placeholder) {
            app._set_placeholder();
        } else {
            app._clear_placeholder_if_needed();
            entry.setText(ADDRESS);
        }
        app.root->resize(c.width, c.height);
        app._layout_widgets();
        EXPECT_EQ(entry.font().pointSize(), c.points) << c.width << " placeholder " << c.placeholder;
        EXPECT_EQ(entry.font().italic(), c.placeholder) << c.width;
    }
}

TEST_F(UrlEntryTest, TheClearButtonEmptiesTheFieldAndShowsThePlaceholder)
{
    app._clear_placeholder_if_needed();
    QTest::keyClicks(&entry, ADDRESS);
    EXPECT_TRUE(shows_text(ADDRESS));
    QTest::mousePress(app.clear_button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(shows_placeholder());
}

TEST_F(UrlEntryTest, TheFrameHoldsTheFieldAndTheClearButtonAtTheirPlaces)
{
    app.root->show();
    app.root->resize(700, 470);
    app._layout_widgets();
    EXPECT_EQ(app.clear_button->geometry(), QRect(652 - 52 - 4, 4, 52, 48));
    EXPECT_EQ(entry.parentWidget()->geometry(), QRect(8, 4, 652 - 52 - 18, 48));
}

}  // namespace
}  // namespace bkf::test
