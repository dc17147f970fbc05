// The download queue in the window, against the simulator: a pasted collection fills the queue
// panel and drains while the window follows each item with its place; several pasted addresses
// are queued each once; the buttons and the keyboard change the queue; and a thousand rows keep
// the window at its pace.
#include <QListView>
#include <QTimer>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "flow_fixture.h"
#include "panels/queue_model.h"
#include "panels/queue_panel.h"
#include "tick_gaps.h"

namespace bkf::test {
namespace {

constexpr const char* DEMO_COLLECTION = "3300000100";

class QueuePanelTest : public FlowTest {
protected:
    // Holds every download right before its files are recorded, until open_gate().
    void hold_downloads()
    {
        engine_hooks_.before_record = [this](const std::string&) {
            std::unique_lock lock(gate_mutex_);
            gate_changed_.wait(lock, [this] { return gate_open_; });
        };
    }
    void open_gate()
    {
        {
            const std::lock_guard lock(gate_mutex_);
            gate_open_ = true;
        }
        gate_changed_.notify_all();
    }
    void TearDown() override
    {
        open_gate();
        FlowTest::TearDown();
    }

    std::vector<std::pair<std::string, std::string>> rows() const
    {
        std::vector<std::pair<std::string, std::string>> found;
        for (const ui::QueueRow& row : app_->queue->model->rows()) {
            found.emplace_back(row.id, row.state.toStdString());
        }
        return found;
    }

    std::mutex gate_mutex_;
    std::condition_variable gate_changed_;
    bool gate_open_ = false;

    bool drained() const
    {
        const auto& shown = app_->queue->model->rows();
        return !shown.empty() && std::all_of(shown.begin(), shown.end(), [](const ui::QueueRow& row) {
            return row.state != QLatin1String("waiting") && row.state != QLatin1String("running");
        });
    }
};

TEST_F(QueuePanelTest, APastedCollectionFillsTheQueueAndItDrainsWhileTheWindowFollowsEachItem)
{
    auto& app = make_ready_app();
    EXPECT_FALSE(app.placement_of(app.queue));  // no queue, no panel: the logo is there
    EXPECT_TRUE(app.placement_of(app.logo_label));

    paste(item_url(DEMO_COLLECTION));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->rowCount() == 4; }, 20000));
    EXPECT_TRUE(app.placement_of(app.queue));
    EXPECT_FALSE(app.placement_of(app.logo_label));
    const ui::QueueRow* last = app.queue->model->row(3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->title, QStringLiteral("Classic Arena (Legacy)"));  // known before it runs
    EXPECT_EQ(last->game, QStringLiteral("Starfall Tactics"));

    // The running item is followed (the first one, private, fails at once): its percentage with
    // its place, and the place in the title.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.download->progress_text_label->text().endsWith(QStringLiteral("2 of 4")); }, 20000))
        << app.download->progress_text_label->text().toStdString();
    EXPECT_EQ(app.root->windowTitle(), QStringLiteral("Brackenfold \u2014 2 of 4"));
    EXPECT_EQ(app.queue->position_label->text(), QStringLiteral("2 of 4"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return drained(); }, 110000));
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"3300000004", "failed"},
                                                                        {"3300000001", "completed"},
                                                                        {"3300000007", "completed"},
                                                                        {"3300000003", "completed"}}));
    EXPECT_EQ(app.queue->model->row(0)->access, QStringLiteral("private"));
    // The window followed each item to the last one.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return app.session->active_job_id == app.queue->model->row(3)->job_id; }, 5000));
    EXPECT_EQ(app.root->windowTitle(), QStringLiteral("Brackenfold"));
    // The library lists the game of the finished items.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(app.library->game_library_items.begin(), app.library->game_library_items.end(),
                               [](const GameEntry& game) { return game.app_name == "Brackenwood Racing"; });
        },
        10000));

    // Clear finished empties the queue, and the logo comes back.
    click(app.queue->clear_button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->rowCount() == 0; }, 5000));
    EXPECT_FALSE(app.placement_of(app.queue));
    EXPECT_TRUE(app.placement_of(app.logo_label));
}

TEST_F(QueuePanelTest, SeveralPastedAddressesAreQueuedEachOnceAndAPieceThatIsNoneIsNamed)
{
    auto& app = make_ready_app();
    paste(std::string("3300000004\n") + item_url("3300000006") + ", nothing-here 3300000004");
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Reading the addresses..."));
    // Said in the queue's header until the next paste (the status line goes on to the items).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return app.queue->note_label->text() ==
                   QStringLiteral("Added to the queue: 2 Not a Workshop address: nothing-here");
        },
        20000))
        << app.queue->note_label->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->rowCount() == 2; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return drained(); }, 30000));
}

// A thousand waiting items behind a running one: the list paints only the rows in view and
// tells its view of the rows that changed, so the window keeps its pace; the buttons and the
// Delete key act on the current row.
TEST_F(QueuePanelTest, AThousandRowsKeepTheWindowAtItsPaceAndTheButtonsActOnTheCurrentRow)
{
    hold_downloads();  // the first item runs until the test ends
    auto& app = make_ready_app();
    std::vector<QueueEntry> entries{{DEMO_ITEM, item_url(DEMO_ITEM)}};
    for (int i = 1; i < 1000; ++i) {
        const std::string id = std::to_string(3400000000LL + i);
        QueueEntry entry{id, item_url(id)};
        entry.details = {"Queued map " + std::to_string(i), "731200", "Brackenwood Racing", 1048576};
        entries.push_back(std::move(entry));
    }
    TickGaps gaps;
    ASSERT_EQ(app.manager->queue_downloads(entries), 1000U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->rowCount() == 1000; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->running_row() == 0; }, 20000));
    // Scrolled through while the first item runs: forty steps, one every 50 ms.
    QTimer scroller;
    int steps = 0;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        ++steps;
        app.queue->list->scrollTo(app.queue->model->index(steps * 37 % 1000));
    });
    scroller.start(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps >= 40; }, 30000));
    scroller.stop();
    EXPECT_EQ(app.queue->model->running_row(), 0);
    EXPECT_LT(gaps.largest_ms(), 1000);
    std::cerr << "[ info ] 1,000 queued rows; largest gap between 250 ms ticks " << gaps.largest_ms()
              << " ms\n";

    // Move to front: the chosen item comes right after the running one.
    app.queue->list->setCurrentIndex(app.queue->model->index(500));
    click(app.queue->front_button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->index_of("3400000500") == 1; }, 5000));
    EXPECT_EQ(app.queue->list->currentIndex().row(), 1);  // the current row follows its item
    // Delete removes the current item; the running one cannot be removed.
    app.queue->list->setFocus();
    QTest::keyClick(app.queue->list, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->index_of("3400000500") < 0; }, 5000));
    EXPECT_EQ(app.queue->model->rowCount(), 999);
    app.queue->list->setCurrentIndex(app.queue->model->index(0));
    EXPECT_FALSE(app.queue->remove_button->isVisible());
    QTest::keyClick(app.queue->list, Qt::Key_Delete);  // refused at once: nothing is asked of the queue
    app.queue->_poll_queue();
    EXPECT_EQ(app.queue->model->index_of(DEMO_ITEM), 0);
    EXPECT_EQ(app.queue->model->rowCount(), 999);
}

}  // namespace
}  // namespace bkf::test
