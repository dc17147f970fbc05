// "Check for updates" in the library panel, against the simulator: nothing changed says so; after
// Steam's author changes a downloaded item (the simulator reads its catalog again with a later
// time of last change), the check queues that item and its game's card counts the update.
#include <httplib.h>

#include <fstream>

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
    LibraryUpdatesTest() : FlowTest(changeable_catalog()) {}
    ~LibraryUpdatesTest() override
    {
        std::error_code ignored;
        fs::remove(catalog_, ignored);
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
    click(app.library->update_button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.queue->model->index_of(DEMO_ITEM) >= 0; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !app.library->library_cards.empty() &&
                   app.library->library_cards.front()->redirect_button()->text().contains(
                       QStringLiteral("updates: 1"));
        },
        20000));
}

}  // namespace
}  // namespace bkf::test
