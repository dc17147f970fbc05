/*
 * Drives the address field of the application window with synthetic keys, mouse presses, focus
 * events, drops and menu commands, and checks what it then holds and shows. The fixture binds the
 * window and its field once, and two helpers tell the field's states apart: an italic hint with no
 * text, or upright text. Input counts as handed on when the debounce timer runs or a pending
 * address is set, so the loops that repeat an input clear the field before each round. The last
 * test turns to the language menu, which has to stay as it is under wheel and keys.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>

#include "app_fixture.h"
#include "widgets/rounded_button.h"

namespace bkf::test {
namespace {

const QString ADDRESS = QStringLiteral("https://steamcommunity.com/sharedfiles/filedetails/?id=3300000001");

class UrlEntryTest : public AppTest {
protected:
    UrlEntryTest() : app(make_app()), entry(*app.entry->url_entry) { app.root->resize(700, 470); }

    // Sends the event straight to the field and returns once it is handled, so the tests using it
    // need no active window. The event can live on the stack because sendEvent does not take
    // ownership.
    void focus(QEvent::Type type)
    {
        QFocusEvent event(type, Qt::TabFocusReason);
        QApplication::sendEvent(&entry, &event);
    }

    // The empty field shows its hint, which is not part of its text.
    bool shows_placeholder() const
    {
        return entry.text().isEmpty() && entry.placeholderText() == app.t("placeholder") &&
               entry.font().italic();
    }

    // The font is checked with the text, because a field that kept the hint's italics after input
    // would still hold the right characters.
    bool shows_text(const QString& text) const { return entry.text() == text && !entry.font().italic(); }

    // Declared before the field on purpose: members are initialised in this order, and the field's
    // reference is reached through this one.
    ui::NativeDownloaderApp& app;
    QLineEdit& entry;
};

TEST_F(UrlEntryTest, TypingIntoTheEmptyFieldHoldsOnlyTheTypedCharacters)
{
    ASSERT_TRUE(shows_placeholder());
    QTest::keyClick(&entry, Qt::Key_Left);
    QTest::keyClick(&entry, Qt::Key_Shift);
    EXPECT_TRUE(shows_placeholder());  // keys without a character leave it
    // Without a modifier the key types a lower-case letter, hence "h" below.
    QTest::keyClick(&entry, Qt::Key_H);
    EXPECT_TRUE(shows_text(QStringLiteral("h")));
    QTest::keyClick(&entry, Qt::Key_Backspace);
    EXPECT_TRUE(shows_placeholder());
}

TEST_F(UrlEntryTest, FocusLeavesTheTextAsItIs)
{
    focus(QEvent::FocusIn);
    EXPECT_TRUE(shows_placeholder());
    focus(QEvent::FocusOut);
    EXPECT_TRUE(shows_placeholder());
    focus(QEvent::FocusIn);
    QTest::keyClicks(&entry, QStringLiteral("abc"));
    focus(QEvent::FocusOut);
    EXPECT_TRUE(shows_text(QStringLiteral("abc")));
}

TEST_F(UrlEntryTest, PastingByKeyboardOrMenuPutsTheClipboardTextInTheEmptyField)
{
    struct Paste {
        const char* name;
        // Takes the field and the window as arguments, so the entries in the table need no
        // capture.
        std::function<void(QLineEdit&, ui::NativeDownloaderApp&)> perform;
    };
    const Paste pastes[] = {
        {"Ctrl+V",
         [](QLineEdit& e, ui::NativeDownloaderApp&) { QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert",
         [](QLineEdit& e, ui::NativeDownloaderApp&) {
             QTest::keyClick(&e, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"menu", [](QLineEdit&, ui::NativeDownloaderApp& a) { a.entry->entry_menu_actions[1]->trigger(); }},
    };
    for (const Paste& paste : pastes) {
        // Each round needs an empty field. Otherwise the second paste would land beside the first
        // address, and a timer or pending address left by the round before could satisfy the last
        // check.
        app._clear_url();
        QApplication::clipboard()->setText(ADDRESS);
        paste.perform(entry, app);
        EXPECT_TRUE(shows_text(ADDRESS)) << paste.name << ": " << entry.text().toStdString();
        // The address handler has seen it: the start waits for the pause or the runtime.
        EXPECT_TRUE(app.debounce_after.isActive() || app.pending_download_url) << paste.name;
    }
}

TEST_F(UrlEntryTest, RightClickOpensTheMenuWithItsFiveCommands)
{
    app.root->show();
    // Only the press is sent, so the menu has to open without waiting for the release.
    QTest::mousePress(&entry, Qt::RightButton, {}, QPoint(20, 10));
    EXPECT_TRUE(app.entry->entry_menu->isVisible());
    const QList<QAction*> actions = app.entry->entry_menu->actions();
    // Five commands and one separator make six. The assertion stops the test here, since the
    // indexes below would run past a shorter list.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), app.t("menuCopy"));
    EXPECT_EQ(actions[1]->text(), app.t("menuPaste"));
    EXPECT_EQ(actions[2]->text(), app.t("menuCut"));
    EXPECT_EQ(actions[3]->text(), app.t("menuDelete"));
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text(), app.t("menuSelectAll"));
    // An open popup takes mouse and keyboard input in Qt, so it is closed before the test ends.
    app.entry->entry_menu->hide();
}

TEST_F(UrlEntryTest, MenuCommandsCopyCutDeleteAndSelectAll)
{
    // The indexes count the separator at 4: 0 copies, 2 cuts, 3 deletes and 5 selects all.
    const auto command = [this](int index) { app.entry->entry_menu_actions[index]->trigger(); };
    command(5);  // select all in the empty field selects nothing
    EXPECT_FALSE(entry.hasSelectedText());
    command(3);  // delete in the empty field changes nothing
    EXPECT_TRUE(shows_placeholder());

    entry.setText(ADDRESS);
    command(5);
    EXPECT_EQ(entry.selectedText(), ADDRESS);
    EXPECT_EQ(entry.cursorPosition(), ADDRESS.size());
    // Emptied first, so the address found below can only come from the copy command.
    QApplication::clipboard()->clear();
    command(0);
    EXPECT_EQ(QApplication::clipboard()->text(), ADDRESS);

    entry.setSelection(0, 8);
    command(3);  // deletes the selection only
    EXPECT_TRUE(shows_text(ADDRESS.mid(8)));
    command(3);  // no selection: the whole text, and the hint shows
    EXPECT_TRUE(shows_placeholder());

    entry.setText(ADDRESS);
    entry.selectAll();
    command(2);
    EXPECT_EQ(QApplication::clipboard()->text(), ADDRESS);
    EXPECT_TRUE(shows_placeholder());
}

TEST_F(UrlEntryTest, UsesThirteenPointsBesideThePreviewPanelElseFifteen)
{
    struct Case {
        int width, height;
        bool placeholder;
        int points;
    };
    // Both widths are tried with the hint and with text, because size and slant are set by
    // different things: the points follow the window, the italics follow whether the field is
    // empty.
    const Case cases[] = {
        {700, 470, true, 15}, {700, 470, false, 15}, {1400, 800, true, 13}, {1400, 800, false, 13}};
    for (const Case& c : cases) {
        entry.setText(c.placeholder ? QString() : ADDRESS);
        app.root->resize(c.width, c.height);
        // Qt holds back the resize event of a window that is not visible, so the layout is run
        // directly before the font is read.
        app._layout_widgets();
        EXPECT_EQ(entry.font().pointSize(), c.points) << c.width << " placeholder " << c.placeholder;
        EXPECT_EQ(entry.font().italic(), c.placeholder) << c.width;
    }
}

TEST_F(UrlEntryTest, TheClearButtonEmptiesTheFieldAndShowsThePlaceholder)
{
    QTest::keyClicks(&entry, ADDRESS);
    EXPECT_TRUE(shows_text(ADDRESS));
    // The button acts on the press; no release follows.
    QTest::mousePress(app.entry->clear_button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(shows_placeholder());
}

TEST_F(UrlEntryTest, TheFrameHoldsTheFieldAndTheClearButtonAtTheirPlaces)
{
    app.root->show();
    app.root->resize(700, 470);
    app._layout_widgets();
    // In a width of 652 the button starts at 596 and ends at 648, which leaves 4 at the right
    // edge.
    EXPECT_EQ(app.entry->clear_button->geometry(), QRect(652 - 52 - 4, 4, 52, 48));
    // Measured on the widget that holds the field, not on the field itself. It starts at 8 and is
    // 582 wide, so it ends at 590, 6 short of the button.
    EXPECT_EQ(entry.parentWidget()->geometry(), QRect(8, 4, 652 - 52 - 18, 48));
}

TEST_F(UrlEntryTest, TheHintIsNeverPartOfTheFieldsText)
{
    // Were the hint real text, the insert below would join it, and the field would hold more than
    // the address.
    EXPECT_EQ(entry.text(), QString());
    EXPECT_EQ(entry.placeholderText(), app.t("placeholder"));
    // Text put in at the cursor, as a middle-click paste does, is all the field holds.
    entry.insert(ADDRESS);
    EXPECT_EQ(entry.text(), ADDRESS);
}

TEST_F(UrlEntryTest, EveryChangeOfTheTextReachesTheAddressHandler)
{
    struct Input {
        const char* name;
        std::function<void()> perform;
    };
    const Input inputs[] = {
        {"a dropped link",
         [this] {
             // The drag and drop events only point to this data, so it has to outlive both sends.
             QMimeData data;
             data.setText(ADDRESS);
             // Qt hands a drop to the widget that accepted the drag's entry.
             QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&entry, &enter);
             QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&entry, &drop);
         }},
        {"a middle-click paste",
         [this] {
             entry.insert(ADDRESS);  // what the field does with the selection it is given
         }},
    };
    for (const Input& input : inputs) {
        app._clear_url();
        // Shows that the clearing left no timer running, so an active one after the input was
        // started by that input.
        ASSERT_FALSE(app.debounce_after.isActive());
        input.perform();
        EXPECT_EQ(entry.text(), ADDRESS) << input.name;
        EXPECT_TRUE(app.debounce_after.isActive() || app.pending_download_url.has_value()) << input.name;
        EXPECT_NE(app.download->status_label->text(), app.t("waitingStatus")) << input.name;
    }
}

TEST_F(UrlEntryTest, FocusStartsInTheAddressField)
{
    app.root->show();
    // No widget counts as the application's focus widget until its window is active, so activation
    // is requested and waited for before the focus is checked.
    app.root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.root.get()));
    // The message guards against null, which is what focusWidget gives when nothing has the focus.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &entry; }, 2000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

TEST_F(UrlEntryTest, TheLanguageChangesOnlyWhenTheUserPicksAnEntry)
{
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
    // Both the language in use and the entry shown are kept, so a change to just one of them is
    // noticed too.
    const std::string before = app.texts.current_language;
    const QString shown = app.language_menu->currentText();
    // One wheel notch each way, as a list standing at its first or last entry could move in only
    // one direction.
    for (const int delta : {-120, 120}) {
        QWheelEvent wheel(QPointF(20, 10), app.language_menu->mapToGlobal(QPointF(20, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(app.language_menu, &wheel);
    }
    app.language_menu->setFocus();
    QTest::keyClicks(app.language_menu, QStringLiteral("jk"));
    QTest::keyClick(app.language_menu, Qt::Key_Down);
    EXPECT_EQ(app.texts.current_language, before);
    EXPECT_EQ(app.language_menu->currentText(), shown);
    // Closes the list in case one of the keys opened it.
    app.language_menu->hidePopup();
}

}  // namespace
}  // namespace bkf::test
