// A second start of the program on the same data folder brings the running window to the front and
// says why it ends in the user's language.
#include <gtest/gtest.h>

#include <QTest>
#include <future>

#include "app/front_signal.h"
#include "app_fixture.h"
#include "i18n/language_store.h"

namespace bkf::test {
namespace {

class SecondStartTest : public AppTest {};

TEST_F(SecondStartTest, BringsTheRunningWindowForwardAndSpeaksTheUsersLanguage)
{
    ui::NativeDownloaderApp& app = make_app();
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
    app.root->showMinimized();

    // The second start is another process: here a thread, while this one runs the window, which
    // answers once it has taken the request.
    auto asked = std::async(std::launch::async,
                            [this] { return ui::ask_running_window_to_front(folders().data_root, 5000); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_TRUE(asked.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.front_requests == 1; }, 5000));
    EXPECT_FALSE(app.root->isMinimized());
    EXPECT_TRUE(app.root->isVisible());

    // Another data folder has no window to answer.
    EXPECT_FALSE(ui::ask_running_window_to_front(sandbox_ / "elsewhere", 500));

    app.language_store->set_default_language("de");
    EXPECT_EQ(ui::another_instance_text(folders().data_root).toStdString(),
              *app.language_store->text("de", "anotherInstanceRunning"));
    EXPECT_EQ(
        ui::another_instance_text(sandbox_ / "no-such-folder").toStdString(),
        "Brackenfold is already running with this data folder. Close the other Brackenfold first, then try "
        "again.");
}

}  // namespace
}  // namespace bkf::test
