// The window where no SteamCMD is found: it says so, offers to fetch Valve's SteamCMD (from the
// simulator), shows the percentage, and starts the pasted address once SteamCMD is in place; "Not
// now" leaves it usable with a sentence that says how to get SteamCMD.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/steamcmd_fetch_dialog.h"
#include "engine/steamcmd_location.h"
#include "flow_fixture.h"

namespace bkf::test {
namespace {

class SteamcmdFetchWindow : public FlowTest {
protected:
    ui::SteamcmdFetchDialog* open_dialog() const
    {
        for (ui::SteamcmdFetchDialog* dialog : app_->root->findChildren<ui::SteamcmdFetchDialog*>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    ui::NativeDownloaderApp& start_app()
    {
        app_ = std::make_unique<ui::NativeDownloaderApp>(folders(), recording_seams());
        app_->root->resize(1000, 600);
        return *app_;
    }

    // Declared here so they are undone before the fixture's own settings.
    ScopedEnv no_steamcmd_dir_{"BKF_STEAMCMD_DIR", std::nullopt};
    ScopedEnv home_{"HOME", (sandbox_.path() / "home").string()};
    ScopedEnv archive_url_{"BKF_STEAMCMD_URL", sim_.base_url() + "/client/installer/steamcmd_linux.tar.gz"};
};

TEST_F(SteamcmdFetchWindow, AsksFetchesWithAPercentageAndThenStartsThePastedAddress)
{
    ui::NativeDownloaderApp& app = start_app();
    ASSERT_TRUE(QTest::qWaitFor([this] { return open_dialog() != nullptr; }, 20000));
    EXPECT_EQ(app.download->status_label->text(), app.t("steamCmdNotFound"));
    ui::SteamcmdFetchDialog* dialog = open_dialog();
    EXPECT_TRUE(dialog->message_label->text().contains(QString::fromStdString(sim_.base_url())));
    int highest = 0;
    QObject::connect(dialog->progress_bar, &QProgressBar::valueChanged,
                     [&highest](int value) { highest = std::max(highest, value); });
    paste(item_url(DEMO_ITEM));
    QTest::mouseClick(dialog->yes_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.session->active_job_id.has_value(); }, 30000))
        << app.download->status_label->text().toStdString();
    EXPECT_EQ(highest, 100);
    ASSERT_TRUE(wait_until_ended());
    EXPECT_EQ(shown_state(), "completed");
    EXPECT_TRUE(holds_steamcmd(sandbox_.path() / "local" / "Brackenfold" / "steamcmd"));
}

TEST_F(SteamcmdFetchWindow, NotNowLeavesTheWindowUsableAndSaysHowToGetSteamcmd)
{
    ui::NativeDownloaderApp& app = start_app();
    ASSERT_TRUE(QTest::qWaitFor([this] { return open_dialog() != nullptr; }, 20000));
    QPointer<ui::SteamcmdFetchDialog> dialog = open_dialog();
    QTest::mouseClick(dialog->no_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    EXPECT_TRUE(app.download->status_label->text().startsWith(QStringLiteral("SteamCMD is needed")))
        << app.download->status_label->text().toStdString();
    EXPECT_TRUE(app.entry->url_entry->isEnabled());
    // A pasted address offers the fetch again, and nothing runs meanwhile.
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(QTest::qWaitFor([this] { return open_dialog() != nullptr; }, 5000));
    EXPECT_FALSE(app.session->active_job_id.has_value());
    EXPECT_EQ(app.download->status_label->text(), app.t("steamCmdNotFound"));
}

}  // namespace
}  // namespace bkf::test
