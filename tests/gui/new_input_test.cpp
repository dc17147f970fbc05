// New input in the address field ends the window's following of the download it showed: what the
// user typed or pasted, and the refusal it met, stay on screen until the next input.
#include <gtest/gtest.h>

#include <functional>

#include "flow_fixture.h"
#include "widgets/progress_line.h"

namespace bkf::test {
namespace {

const QString BUSY =
    QStringLiteral("Another download is already running. Wait until it finishes before starting a new one.");

class NewInputTest : public FlowTest {
protected:
    // Lets the poll run a few more times.
    bool polls_pass(ui::NativeDownloaderApp& app, int count = 4)
    {
        const int polls = app.session->polls_done;
        return QTest::qWaitFor([&] { return app.session->polls_done >= polls + count; }, 5000);
    }
};

TEST_F(NewInputTest, RubbishTypedAfterAFinishedDownloadKeepsItsRefusal)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_EQ(shown_state(), "completed");

    QTest::keyClick(app.entry->url_entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(app.entry->url_entry, QStringLiteral("rubbish"));
    ASSERT_TRUE(polls_pass(app));
    EXPECT_EQ(app.download->status_label->text(), app.t("invalidUrl"));
    EXPECT_FALSE(app.download->open_folder_button->isVisibleTo(app.download->action_row));
    EXPECT_FALSE(app.placement_of(app.download->progress));
    EXPECT_EQ(app.entry->url_entry->text(), QStringLiteral("rubbish"));
}

TEST_F(NewInputTest, ASecondAddressDuringADownloadShowsTheRefusalUntilTheNextInput)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.session->active_job_id.has_value(); }, 5000));

    QTest::keyClick(app.entry->url_entry, Qt::Key_A, Qt::ControlModifier);
    paste(item_url(SECOND_ITEM));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.download->status_label->text() == BUSY; }, 5000));
    ASSERT_TRUE(polls_pass(app));
    EXPECT_EQ(app.download->status_label->text(), BUSY);
    EXPECT_EQ(app.entry->url_entry->text().toStdString(), item_url(SECOND_ITEM));
    EXPECT_FALSE(app.download->open_folder_button->isVisibleTo(app.download->action_row));
    // The first download goes on in the engine; the window no longer shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.manager->active_download_id(); }, 60000));
    ASSERT_TRUE(polls_pass(app));
    EXPECT_EQ(app.download->status_label->text(), BUSY);
    EXPECT_NE(app.download->status_label->text(), QStringLiteral("Download completed."));
}

TEST_F(NewInputTest, AStatusMessageIsNotOverwrittenByTheSessionItReplaced)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    // Typing a new, still incomplete address: the old session is no longer followed.
    QTest::keyClick(app.entry->url_entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(app.entry->url_entry, QStringLiteral("https://"));
    ASSERT_TRUE(polls_pass(app));
    EXPECT_NE(app.download->status_label->text(), QStringLiteral("Download completed."));
    EXPECT_FALSE(app.session->current_snapshot);
}

// What the window says about the download it shows (its folder opened, the account saved) stays
// on screen: the polls of a download that has ended bring nothing new and put nothing back.
TEST_F(NewInputTest, WhatTheWindowSaysAfterADownloadEndedStaysOnScreen)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_EQ(shown_state(), "completed");
    const struct {
        const char* name;
        std::function<void()> act;
        std::string_view said;
    } cases[] = {
        {"folder opened", [&] { app._open_download_folder(); }, "openFolderDone"},
        {"account saved",
         [&] {
             app.manager->set_steam_account("demo_owner");
             app._set_status(app.t("steamAccountSaved"));
         },
         "steamAccountSaved"},
    };
    for (const auto& c : cases) {
        c.act();
        ASSERT_EQ(app.download->status_label->text().toStdString(), app.t(c.said).toStdString()) << c.name;
        ASSERT_TRUE(polls_pass(app));
        EXPECT_EQ(app.download->status_label->text().toStdString(), app.t(c.said).toStdString()) << c.name;
    }
    // The download's own texts and buttons are still those of the finished download.
    EXPECT_TRUE(app.download->open_folder_button->isVisibleTo(app.download->action_row));
    EXPECT_EQ(app.session->state(), QStringLiteral("completed"));
}

}  // namespace
}  // namespace bkf::test
