// What a pasted item requires, in the preview: its required items listed with how the library
// holds each, and the offer to download the missing ones with it, which the window remembers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "flow_fixture.h"
#include "storage/settings_file.h"

namespace bkf::test {
namespace {

constexpr const char* NEEDS_TWO = "3300000008";  // requires 3300000001 and 3300000007
constexpr const char* HELD = "3300000001";
constexpr const char* MISSING = "3300000007";  // 3 MB

class RequiredItemsTest : public FlowTest {
protected:
    // The text of the label of this name and item, as UTF-8.
    std::string label_text(const char* name, const std::string& id) const
    {
        const auto* label =
            app_->root->findChild<QLabel*>(QString::fromLatin1(name) + QString::fromStdString(id));
        return label != nullptr ? label->text().toStdString() : std::string();
    }

    bool listed(const std::string& id) const
    {
        const auto* label =
            app_->root->findChild<QLabel*>(QStringLiteral("requiredItem") + QString::fromStdString(id));
        return label != nullptr && label->isVisibleTo(app_->root.get());
    }

    std::vector<std::string> queued_ids() const
    {
        std::vector<std::string> ids;
        for (const auto& entry : app_->manager->queue_snapshot()) {
            ids.push_back(entry.at("id"));
        }
        return ids;
    }

    fs::path choices_file() const { return data_ / "config" / "window_choices.json"; }
};

// Once the item's details are in, the preview lists what it requires: one already in the library,
// one missing. The offer names the missing one and its size; ticked, it is queued behind the item
// and the choice is kept for the next start.
TEST_F(RequiredItemsTest, ThePreviewListsTheRequiredItemsAndTheOfferQueuesTheMissingOne)
{
    auto& app = make_ready_app();
    app.root->resize(1400, 800);
    app.root->show();
    paste(item_url(HELD));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_EQ(shown_state(), "completed");

    erase_from_keyboard();
    paste(item_url(NEEDS_TWO));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(HELD) && listed(MISSING); }, 20000));
    EXPECT_EQ(label_text("requiredStanding", HELD), "In the library");
    EXPECT_EQ(label_text("requiredStanding", MISSING), "Missing");
    EXPECT_TRUE(label_text("requiredItem", MISSING).starts_with("Stormcoast Weather Overhaul"))
        << label_text("requiredItem", MISSING);
    QCheckBox* offer = app.preview->required_offer();
    ASSERT_TRUE(offer->isVisibleTo(app.root.get()));
    EXPECT_EQ(offer->text().toStdString(), "Also download 1 required item (3.00 MB)");
    EXPECT_FALSE(offer->isChecked());

    offer->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto ids = queued_ids();
            return std::find(ids.begin(), ids.end(), MISSING) != ids.end();
        },
        5000));
    const std::vector<std::string> ids = queued_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::string(HELD)), 0);
    const auto saved = load_settings_object(choices_file());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->value("alsoDownloadRequired", false), true);
}

// With the choice made, a pasted item brings its missing required items along: they are queued
// with it and go to SteamCMD in the same run; the one in the library is not fetched again.
TEST_F(RequiredItemsTest, WithTheChoiceMadeTheMissingRequiredItemsShareTheItemsRun)
{
    save_settings_object(choices_file(), nlohmann::ordered_json{{"alsoDownloadRequired", true}});
    auto& app = make_ready_app();
    app.root->resize(1400, 800);
    app.root->show();
    paste(item_url(HELD));
    ASSERT_TRUE(wait_until_ended());
    const std::size_t runs_before = steamcmd_runs().size();

    erase_from_keyboard();
    paste(item_url(NEEDS_TWO));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto ids = queued_ids();
            return ids.size() == 2 && app.manager->queue_snapshot().at(1).at("state") == "completed";
        },
        60000))
        << app.manager->queue_snapshot().dump();
    EXPECT_EQ(queued_ids(), (std::vector<std::string>{NEEDS_TWO, MISSING}));
    // (The demo's SteamCMD fails this required item once in a shared run: it then runs alone.)
    const auto runs = steamcmd_runs();
    ASSERT_GT(runs.size(), runs_before);
    const nlohmann::json& shared = runs.at(runs_before);
    ASSERT_EQ(shared["downloads"].size(), 2U) << shared.dump();
    EXPECT_EQ(shared["downloads"][0]["item"], NEEDS_TWO);
    EXPECT_EQ(shared["downloads"][1]["item"], MISSING);
}

// With the choice made, an item the window follows from the queue (as a collection's items are)
// brings its missing required items too: the ticked offer means they are queued.
TEST_F(RequiredItemsTest, WithTheChoiceMadeAQueuedItemBringsItsRequiredItems)
{
    save_settings_object(choices_file(), nlohmann::ordered_json{{"alsoDownloadRequired", true}});
    auto& app = make_ready_app();
    app.root->resize(1400, 800);
    app.root->show();
    ASSERT_EQ(app.manager->queue_downloads({{NEEDS_TWO, item_url(NEEDS_TWO), QueueState::waiting, false}}),
              1U);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return queued_ids() == std::vector<std::string>{NEEDS_TWO, HELD, MISSING};
        },
        30000))
        << app.manager->queue_snapshot().dump();
    EXPECT_TRUE(app.preview->required_offer()->isChecked());
}

}  // namespace
}  // namespace bkf::test
