// The window from the keyboard alone: Tab reaches every control in a sensible order and never an
// invisible one, the control with the focus shows it, Enter and Space press the focused button,
// Escape in the address field clears it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <vector>

#include "flow_fixture.h"
#include "widgets/entry_shell.h"
#include "widgets/game_card.h"

namespace bkf::test {
namespace {

// Both helpers rest on real focus: shown_app brings up an active window, tab_walk then moves the
// focus with key presses and records where it lands. The tests compare widget pointers, so they
// check the very controls, not their captions.
class KeyboardTest : public FlowTest {
protected:
    // QApplication::focusWidget() gives null while no window of the program is active, so the
    // window is shown, activated and waited for before a test sends keys. The check is an EXPECT
    // because a gtest ASSERT cannot stand in a function that returns a value.
    ui::NativeDownloaderApp& shown_app()
    {
        ui::NativeDownloaderApp& app = make_ready_app();
        app.root->show();
        app.root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(app.root.get()));
        return app;
    }

    // The widgets Tab visits from the language box until it comes back to it (at most 40 presses).
    static std::vector<QWidget*> tab_walk(ui::NativeDownloaderApp& app)
    {
        // The walk sets its own starting point, so a second walk can be compared with the first
        // wherever the focus was left.
        app.language_menu->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> visited{QApplication::focusWidget()};
        for (int i = 0; i < 40; ++i) {
            // The focus is read anew for each press, since the Tab before has moved it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            // The start is not recorded twice: a closed round lists each stop once. A round that
            // never closes ends with 41 entries, which fails the comparison instead of hanging.
            if (now == visited.front()) {
                break;
            }
            visited.push_back(now);
        }
        return visited;
    }
};

TEST_F(KeyboardTest, TabVisitsEveryControlInOrderAndNothingHidden)
{
    ui::NativeDownloaderApp& app = shown_app();
    std::vector<QWidget*> expected{app.language_menu,       app.account_button,
                                   app.itch_badge,          app.entry->url_entry,
                                   app.entry->clear_button, app.download->open_workshop_button,
                                   app.privacy_button};
    // Equality of the whole list also fails on an extra stop, such as a folder button reachable
    // before there is a download.
    EXPECT_EQ(tab_walk(app), expected);

    // A finished download adds its folder button after the Workshop button.
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    // The card may appear after the download has ended; stopping here on a timeout keeps
    // library_cards[0] below from reading an empty list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.library->library_cards.size() == 1 && app.library->library_cards[0]->isVisible(); },
        20000));
    const std::vector<QWidget*> visited = tab_walk(app);
    // Index 6 is the privacy button's place, so the folder button goes in between the Workshop
    // button (index 5) and it.
    expected.insert(expected.begin() + 6, app.download->open_folder_button);
    // The library's update check, its card (the downloaded game) and the card's button come after
    // the header's controls.
    const std::vector<QWidget*> with_card{app.language_menu,
                                          app.account_button,
                                          app.itch_badge,
                                          app.library->update_button,
                                          app.library->library_cards[0],
                                          app.library->library_cards[0]->redirect_button(),
                                          app.entry->url_entry};
    // Without seven entries, begin() + 7 would run past the end.
    ASSERT_GE(visited.size(), with_card.size());
    EXPECT_EQ(std::vector<QWidget*>(visited.begin(), visited.begin() + 7), with_card);
    for (QWidget* widget : visited) {
        EXPECT_TRUE(widget->isVisible()) << widget->metaObject()->className();
    }
    // Keeps the visited widgets that are in `expected`, in visiting order. The library's stops
    // drop out, while a missing, repeated or misplaced control still makes the lists differ.
    std::vector<QWidget*> without_cards;
    for (QWidget* widget : visited) {
        if (std::find(expected.begin(), expected.end(), widget) != expected.end()) {
            without_cards.push_back(widget);
        }
    }
    EXPECT_EQ(without_cards, expected);
}

TEST_F(KeyboardTest, TheFocusedControlLooksDifferent)
{
    ui::NativeDownloaderApp& app = shown_app();
    const std::vector<QWidget*> controls{app.language_menu,
                                         app.account_button,
                                         app.itch_badge,
                                         app.entry->clear_button,
                                         app.download->open_workshop_button,
                                         app.privacy_button};
    for (QWidget* control : controls) {
        // The address field is not among `controls`, so giving it the focus leaves the control
        // unfocused for the first picture.
        app.entry->url_entry->setFocus(Qt::TabFocusReason);
        const QImage without = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        const QImage with = control->grab().toImage();
        EXPECT_NE(without, with) << control->metaObject()->className();
    }
    // The address field: its frame shows the focus.
    app.language_menu->setFocus(Qt::TabFocusReason);
    const QImage without = app.entry->entry_shell->grab().toImage();
    app.entry->url_entry->setFocus(Qt::TabFocusReason);
    EXPECT_NE(app.entry->entry_shell->grab().toImage(), without);
}

TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedButtonAndEscapeClearsTheField)
{
    ui::NativeDownloaderApp& app = shown_app();
    app.download->open_workshop_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(app.download->open_workshop_button, Qt::Key_Space);
    QTest::keyClick(app.download->open_workshop_button, Qt::Key_Return);
    QTest::keyClick(app.download->open_workshop_button, Qt::Key_Enter);
    // One opening for each key: Space, Return and the keypad's Enter, which Qt reports as a key of
    // its own.
    EXPECT_EQ(opened_urls_.size(), 3U);

    app.entry->url_entry->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(app.entry->url_entry, QStringLiteral("abc"));
    // Nothing waits between typing and this check, so the status must change while the keys are
    // handled.
    EXPECT_EQ(app.download->status_label->text(), app.t("invalidUrl"));
    QTest::keyClick(app.entry->url_entry, Qt::Key_Escape);
    EXPECT_TRUE(app.entry->url_entry->text().isEmpty());
    EXPECT_EQ(app.download->status_label->text(), app.t("waitingStatus"));

    // Escape has emptied the field; without new text the last check would pass even if the button
    // did nothing.
    QTest::keyClicks(app.entry->url_entry, QStringLiteral("abc"));
    app.entry->clear_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(app.entry->clear_button, Qt::Key_Space);
    EXPECT_TRUE(app.entry->url_entry->text().isEmpty());
}

}  // namespace
}  // namespace bkf::test
