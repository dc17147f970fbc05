// After a switch of the interface language, every text the window shows comes from the new
// language's table: the status sentence, the summary, the buttons, the library's hint and cards,
// whatever download the window shows.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/library_worker.h"
#include "flow_fixture.h"
#include "widgets/game_card.h"

namespace bkf::test {
namespace {

class LanguageRedrawTest : public FlowTest {
protected:
    // Every text the window shows now.
    static std::vector<QString> shown_texts(ui::NativeDownloaderApp& app)
    {
        std::vector<QString> texts;
        for (const QLabel* label : app.root->findChildren<QLabel*>()) {
            if (label->isVisibleTo(app.root.get()) && !label->text().isEmpty()) {
                texts.push_back(label->text());
            }
        }
        for (const ui::RoundedButton* button : app.root->findChildren<ui::RoundedButton*>()) {
            if (button->isVisibleTo(app.root.get())) {
                texts.push_back(button->text());
            }
        }
        texts.push_back(app.entry->url_entry->placeholderText());
        return texts;
    }

    // The shown texts that hold a text of another language's table which the current table does not
    // have (texts shorter than six characters are left out: names and words shared by many tables).
    std::vector<std::string> foreign_texts(ui::NativeDownloaderApp& app)
    {
        const nlohmann::ordered_json current = app.manager->texts(app.texts.current_language);
        std::vector<std::string> current_values;
        for (const auto& [key, value] : current.items()) {
            current_values.push_back(value.get<std::string>());
        }
        std::vector<std::string> found;
        const std::vector<QString> shown = shown_texts(app);
        for (const std::string& code : app.language_values) {
            if (code == app.texts.current_language) {
                continue;
            }
            const nlohmann::ordered_json table = app.manager->texts(code);
            for (const auto& [key, value] : table.items()) {
                const std::string text = value.get<std::string>();
                if (text.size() < 6 || text.find('{') != std::string::npos) {
                    continue;
                }
                const bool also_current = std::any_of(
                    current_values.begin(), current_values.end(),
                    [&](const std::string& mine) { return mine.find(text) != std::string::npos; });
                if (also_current) {
                    continue;
                }
                for (const QString& on_screen : shown) {
                    if (on_screen.toStdString().find(text) != std::string::npos) {
                        found.push_back(app.texts.current_language + ": \"" + on_screen.toStdString() +
                                        "\" holds " + code + "." + key);
                    }
                }
            }
        }
        return found;
    }

    void switch_through_every_language(ui::NativeDownloaderApp& app, const char* what)
    {
        for (const std::string& code : {std::string("ar"), std::string("en")}) {
            choose_language(app, code);
        }
        std::vector<std::string> order = app.language_values;
        order.push_back("en");
        for (const std::string& code : order) {
            choose_language(app, code);
            // The library's listing answers from its worker: wait for it, then look.
            (void)QTest::qWaitFor(
                [&] { return foreign_texts(app).empty() && !app.library->library_worker->busy(); }, 5000);
            const std::vector<std::string> found = foreign_texts(app);
            EXPECT_TRUE(found.empty()) << what << ": " << found.front();
        }
    }
};

TEST_F(LanguageRedrawTest, EveryLanguageRedrawsAFinishedAFailedAndARunningDownload)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_EQ(shown_state(), "completed");
    switch_through_every_language(app, "completed");

    app._clear_url();
    paste(item_url(LICENSE_ITEM));
    ASSERT_TRUE(wait_until_ended());
    ASSERT_EQ(shown_state(), "failed");
    switch_through_every_language(app, "failed");

    // A running download as the engine reports it, its phase message made in English.
    app._clear_url();
    app._apply_snapshot({{"jobId", "j"},
                         {"state", "running"},
                         {"phase", "downloading"},
                         {"phaseMessage", "Downloading files..."},
                         {"progressMode", "determinate"},
                         {"progressPercent", 40.0},
                         {"item", {{"appName", "Some Game"}, {"title", "Blue Skin"}}},
                         {"access", {{"status", "supported"}, {"message", "Supported"}}}});
    switch_through_every_language(app, "running");
}

}  // namespace
}  // namespace bkf::test
