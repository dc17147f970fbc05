// "Check for updates" in the library panel, against the simulator: nothing changed says so; after
// Steam's author changes a downloaded item (the simulator reads its catalog again with a later
// time of last change), the check queues that item and its game's card counts the update until
// the update has run.
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "flow_fixture.h"
#include "panels/queue_model.h"
#include "panels/queue_panel.h"
#include "widgets/game_card.h"

namespace bkf::test {
namespace {

// A copy of the demo catalog the test may change, removed with the test.
fs::path changeable_catalog()
{
    const fs::path copy =
        fs::temp_directory_path() / ("bkf-updates-catalog-" + std::to_string(::getpid()) + ".json");
    fs::copy_file(BKF_SIM_DEMO_CATALOG, copy, fs::copy_options::overwrite_existing);
    return copy;
}

class LibraryUpdatesTest : public FlowTest {
protected:
    LibraryUpdatesTest() : FlowTest(changeable_catalog())
    {
        // While held, a download waits right before its files are recorded.
        engine_hooks_.before_record = [this](const std::string&) {
            std::unique_lock lock(hold_mutex_);
            hold_changed_.wait(lock, [this] { return !held_; });
        };
    }
    ~LibraryUpdatesTest() override
    {
        std::error_code ignored;
        fs::remove(catalog_, ignored);
    }
    void TearDown() override
    {
        hold(false);
        FlowTest::TearDown();
    }
    void hold(bool held)
    {
        {
            const std::lock_guard lock(hold_mutex_);
            held_ = held;
        }
        hold_changed_.notify_all();
    }

    // Steam's author changes the item: the simulator reads its catalog again.
    void change_item(const std::string& id)
    {
        std::ifstream in(catalog_);
        nlohmann::json catalog = nlohmann::json::parse(in);
        in.close();
        catalog["items"][id]["time_updated"] = 1800000000;
        write_file(catalog_, catalog.dump(2));
        httplib::Client client(sim_.base_url());
        const auto answer = client.Post("/_catalog");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 204) << answer->body;
    }

    std::mutex hold_mutex_;
    std::condition_variable hold_changed_;
    bool held_ = false;

    bool status_is(const char* text)
    {
        return QTest::qWaitFor(
            [&] { return app_->download->status_label->text() == QString::fromUtf8(text); }, 20000);
    }
};

TEST_F(LibraryUpdatesTest, ACheckQueuesTheChangedItemAndItsGamesCardCountsIt)
{
    auto& app = make_ready_app();
    EXPECT_TRUE(app.library->update_button->isHidden());  // no games, nothing to check
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.library->update_button->isHidden(); }, 10000));

    click(app.library->update_button);
    EXPECT_TRUE(status_is("Every downloaded item is up to date."))
        << app.download->status_label->text().toStdString();
    EXPECT_EQ(app.queue->model->rowCount(), 0);

    change_item(DEMO_ITEM);
    hold(true);
    click(app.library->update_button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->index_of(DEMO_ITEM) >= 0; }, 20000));
    const auto card_counts_an_update = [&app] {
        return !app.library->library_cards.empty() &&
               app.library->library_cards.front()->redirect_button()->text().contains(
                   QStringLiteral("updates: 1"));
    };
    ASSERT_TRUE(QTest::qWaitFor(card_counts_an_update, 20000));

    // Once the update has run, the card no longer counts it.
    hold(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int row = app.queue->model->index_of(DEMO_ITEM);
            return row >= 0 && app.queue->model->rows()[static_cast<std::size_t>(row)].state ==
                                   QStringLiteral("completed");
        },
        20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card_counts_an_update(); }, 20000))
        << app.library->library_cards.front()->redirect_button()->text().toStdString();
}

}  // namespace
}  // namespace bkf::test
