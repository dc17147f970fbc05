// The window never waits on the engine: a listing that walks the disk, a cancellation that waits
// for SteamCMD and a close during a download leave the window thread free.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "flow_fixture.h"
#include "tick_gaps.h"

namespace bkf::test {
namespace {

using namespace std::chrono_literals;

// Holds a listing's walk of the game folders, as a library on a slow disk did, until released
// (or for at most eight seconds, so a window that waits on it cannot hang the test).
struct WalkHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool entered = false;
    bool released = false;

    void walk()
    {
        std::unique_lock lock(mutex);
        if (!armed) {
            return;
        }
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, 8s, [this] { return released; });
    }
    void arm()
    {
        std::lock_guard lock(mutex);
        armed = true;
    }
    bool has_entered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        armed = false;
        changed.notify_all();
    }
};

class EngineWaitTest : public FlowTest {
protected:
    EngineWaitTest()
    {
        engine_hooks_.during_library_walk = [hold = hold_] { hold->walk(); };
    }
    ~EngineWaitTest() override { hold_->release(); }

    // Waits until the demo item's files are arriving.
    bool downloading(ui::NativeDownloaderApp& app)
    {
        paste(item_url(DEMO_ITEM));
        return QTest::qWaitFor(
            [&] { return app.download->status_label->text() == QStringLiteral("Downloading files..."); },
            30000);
    }

    std::shared_ptr<WalkHold> hold_ = std::make_shared<WalkHold>();
};

TEST_F(EngineWaitTest, ALongListingLeavesThePollAndTheClearButtonTheirPace)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    ASSERT_TRUE(downloading(app));
    const std::string job = *app.session->active_job_id;

    hold_->arm();
    app.library->_refresh_game_library();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold_->has_entered(); }, 10000));

    // While the listing walks: the poll goes on at its pace.
    TickGaps gaps;
    const int polls = app.session->polls_done;
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.session->polls_done >= polls + 4; }, 3000));

    // The clear button answers at once; the cancellation runs on a worker.
    QElapsedTimer click_took;
    click_took.start();
    click(app.entry->clear_button);
    const qint64 click_ms = click_took.elapsed();
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Cancelling..."));
    EXPECT_FALSE(app.session->active_job_id);
    EXPECT_TRUE(app.entry->url_entry->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.session->polls_done >= polls + 6; }, 3000));
    // Generous bounds: the machine that runs the tests may be busy with other work.
    EXPECT_LT(click_ms, 1000);
    EXPECT_LT(gaps.largest_ms(), 1000);

    hold_->release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.manager->get_session(job)->value("state", std::string()) == "failed"; }, 20000));
    const std::string sentence = app.manager->get_session(job)->value("phaseMessage", std::string());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.download->status_label->text().toStdString() == sentence; }, 10000));
    // What SteamCMD had fetched is kept for the next try; nothing reaches the output folder.
    EXPECT_TRUE(app.manager->get_session(job)
                    ->value("phaseMessage", std::string())
                    .starts_with("Download cancelled"));
    EXPECT_FALSE(fs::exists(output_ / DEMO_ITEM_FOLDER));
}

TEST_F(EngineWaitTest, ClosingDuringADownloadAsksAndKeepsDownloadingUnlessTheUserCancels)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
    ASSERT_TRUE(downloading(app));
    const std::string job = *app.session->active_job_id;

    // The question's default keeps the window and the download.
    app.root->close();
    EXPECT_TRUE(app.root->isVisible());
    QMessageBox* box = shown_message_box(app);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep downloading"));
    const QPointer<QMessageBox> first_box(box);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first_box.isNull() || !first_box->isVisible(); }, 2000));
    EXPECT_TRUE(app.root->isVisible());
    EXPECT_EQ(app.manager->active_download_id(), job);

    // "Cancel": the window goes at once, the download ends within a few seconds.
    app.root->close();
    box = shown_message_box(app);
    ASSERT_NE(box, nullptr);
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button != box->defaultButton()) {
            cancel = button;
        }
    }
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel the download and close"));
    QElapsedTimer took;
    took.start();
    cancel->click();
    EXPECT_FALSE(app.root->isVisible());
    EXPECT_LT(took.elapsed(), 1000);
    // The engine lets the download go a moment before it writes the session's last state: wait for
    // both.
    const auto state = [&] { return app.manager->get_session(job)->value("state", std::string()); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !app.manager->active_download_id() && state() != "running"; }, 15000));
    EXPECT_EQ(state(), "failed");
}

TEST_F(EngineWaitTest, ClosingWithoutADownloadAsksNothing)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    app.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
    app.root->close();
    EXPECT_FALSE(app.root->isVisible());
    EXPECT_TRUE(app.root->findChildren<QMessageBox*>().isEmpty());
}

}  // namespace
}  // namespace bkf::test
