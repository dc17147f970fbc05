// A folder or page that cannot be opened says so, with the path or address, in a sentence that can
// be selected and copied.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "flow_fixture.h"
#include "widgets/game_card.h"

namespace bkf::test {
namespace {

// error_box_text reads each box once and closes it, so the loop in the test meets one box per
// click.
class OpeningTest : public FlowTest {
protected:
    // The text of the error box shown now (closed afterwards), or nothing.
    std::optional<QString> error_box_text(ui::NativeDownloaderApp& app)
    {
        // A null box becomes an empty optional, which the caller's ASSERT_TRUE turns into a
        // failure that names the opening.
        QMessageBox* box = shown_message_box(app, 3000);
        if (box == nullptr) {
            return std::nullopt;
        }
        // EXPECT and not ASSERT: a fatal assertion returns without a value, so it does not compile
        // in a method that returns one.
        EXPECT_TRUE(box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        const QString text = box->text();
        box->close();
        (void)QTest::qWaitFor([&] { return !box->isVisible(); }, 2000);
        return text;
    }
};

TEST_F(OpeningTest, EveryFailedOpeningNamesThePathOrAddress)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    // library_cards[0] is read below, so the list must have its card first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.library->library_cards.empty(); }, 10000));
    // Set after the download and its card are there, so only the clicks below run with it.
    fail_openings_ = true;

    struct Opening {
        const char* name;
        QWidget* clicked;
        std::string named;
    };
    // The expected paths are in canonical form, with links resolved; weakly_canonical also accepts
    // a path whose last parts do not exist.
    const std::string item_folder = fs::weakly_canonical(output_ / DEMO_ITEM_FOLDER).string();
    const std::string game_folder = fs::weakly_canonical(output_ / "Brackenwood Racing").string();
    const Opening openings[] = {
        {"folder button", app.download->open_folder_button, item_folder},
        {"game card", app.library->library_cards[0], game_folder},
        {"Workshop button", app.download->open_workshop_button, item_url(DEMO_ITEM)},
        {"itch.io badge", app.itch_badge, "https://brackenfold.itch.io/"},
    };
    for (const Opening& opening : openings) {
        click(opening.clicked);
        const std::optional<QString> text = error_box_text(app);
        ASSERT_TRUE(text) << opening.name;
        // Only the path or address is looked for, so the sentence around it may change.
        EXPECT_TRUE(text->contains(QString::fromStdString(opening.named)))
            << opening.name << ": " << text->toStdString();
    }
}

}  // namespace
}  // namespace bkf::test
