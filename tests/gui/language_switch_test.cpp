#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <functional>

#include "app_fixture.h"
#include "engine/download_manager.h"
#include "widgets/rounded_button.h"

namespace bkf::test {
namespace {

class LanguageSwitchTest : public AppTest {
protected:
    // Chooses the entry with this label in the drop-down, as a click in its list does.
    static void choose(ui::NativeDownloaderApp& app, const QString& label)
    {
        const int index = app.language_menu->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        app.language_menu->setCurrentIndex(index);
        emit app.language_menu->activated(index);
    }

    std::string stored_default() const
    {
        return nlohmann::json::parse(read_file(sandbox_ / "data" / "config" / "server.json"))
            .value("default", "");
    }
};

TEST_F(LanguageSwitchTest, EveryCaptionThePlaceholderAndTheStoredDefaultFollowTheChosenLanguage)
{
    ui::NativeDownloaderApp& app = make_app();
    struct Shown {
        const char* key;
        std::function<QString()> text;
    };
    const std::vector<Shown> shown = {
        {"steamAccountButton", [&] { return app.account_button->text(); }},
        {"itch", [&] { return app.itch_badge->text(); }},
        {"libraryTitle", [&] { return app.library->library_title_label->text(); }},
        {"previewTitle", [&] { return app.preview->preview_header_label->text(); }},
        {"previewTitle", [&] { return app.preview->preview_title_label->text(); }},
        {"openWorkshop", [&] { return app.download->open_workshop_button->text(); }},
        {"openFolder", [&] { return app.download->open_folder_button->text(); }},
        {"steamRetryButton", [&] { return app.download->steam_retry_button->text(); }},
        {"priva", [&] { return app.disclaimer_label->text(); }},
        {"privacyPolicy", [&] { return app.privacy_button->text(); }},
        {"menuCopy", [&] { return app.entry->entry_menu_actions[0]->text(); }},
        {"menuPaste", [&] { return app.entry->entry_menu_actions[1]->text(); }},
        {"menuCut", [&] { return app.entry->entry_menu_actions[2]->text(); }},
        {"menuDelete", [&] { return app.entry->entry_menu_actions[3]->text(); }},
        {"menuSelectAll", [&] { return app.entry->entry_menu_actions[5]->text(); }},
        {"placeholder", [&] { return app.entry->url_entry->placeholderText(); }},
    };
    // Before the runtime has reported, the status says it is being prepared, in the new language.
    for (const char* label : {"Deutsch (de)", "English", "Japanese (ja)", "Arabic (ar)"}) {
        choose(app, QString::fromUtf8(label));
        const nlohmann::ordered_json texts = app.manager->texts(app.texts.current_language);
        EXPECT_EQ(app.language_code_by_label.at(QString::fromUtf8(label)), app.texts.current_language);
        for (const Shown& s : shown) {
            EXPECT_EQ(s.text().toStdString(), texts.at(s.key).get<std::string>()) << label << ": " << s.key;
        }
        EXPECT_TRUE(app.entry->url_entry->text().isEmpty());
        EXPECT_EQ(app.download->status_label->text().toStdString(),
                  texts.at("initializingRuntime").get<std::string>());
        EXPECT_EQ(stored_default(), app.texts.current_language) << label;
    }
    EXPECT_NE(app.account_button->text(), QStringLiteral("Steam Account"));

    // The next window opens in the language chosen last.
    app_.reset();
    ui::NativeDownloaderApp& next = make_app();
    EXPECT_EQ(next.texts.current_language, "ar");
    EXPECT_EQ(next.language_menu->currentText(), QStringLiteral("Arabic (ar)"));
    EXPECT_EQ(next.account_button->text().toStdString(),
              next.manager->texts("ar").at("steamAccountButton").get<std::string>());
}

// Qt's own texts (the buttons of its dialogs, the menus of its text fields) follow the chosen
// language where Qt has a translation of it, and English where it has none; the window keeps its
// direction, whatever Qt's file for the language says.
TEST_F(LanguageSwitchTest, QtsOwnTextsFollowTheChosenLanguage)
{
    ui::NativeDownloaderApp& app = make_app();
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    struct Case {
        const char* label;
        const char* cancel;
    };
    const Case cases[] = {
        {"Deutsch (de)", "Abbrechen"},
        {"English", "Cancel"},
        {"Japanese (ja)", "\u30ad\u30e3\u30f3\u30bb\u30eb"},
        {"Hindi (hi)", "Cancel"},  // Qt has no Hindi: its English
        {"Arabic (ar)", "\u0623\u0644\u063a\u0650"},
    };
    for (const Case& c : cases) {
        choose(app, QString::fromUtf8(c.label));
        EXPECT_EQ(cancel().toStdString(), c.cancel) << c.label;
    }
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // The next window opens with Qt's texts of the language chosen last.
    app_.reset();
    make_app();
    EXPECT_EQ(cancel().toStdString(), "\u0623\u0644\u063a\u0650");
}

TEST_F(LanguageSwitchTest, ATypedAddressAndTheIdleStatusStayWhileAShownSessionIsRelabelled)
{
    ui::NativeDownloaderApp& app = make_app();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.runtime_error.has_value(); }, 10000));
    choose(app, QStringLiteral("English"));
    app.entry->url_entry->setText(QStringLiteral("typed, not an address yet"));
    // The status (SteamCMD is missing in this sandbox) is said again in the new language.
    const QString status = app.download->status_label->text();
    choose(app, QStringLiteral("Deutsch (de)"));
    EXPECT_EQ(app.entry->url_entry->text(), QStringLiteral("typed, not an address yet"));
    EXPECT_NE(app.download->status_label->text(), status);
    EXPECT_TRUE(app.download->status_label->text().startsWith(QStringLiteral("SteamCMD wurde")))
        << app.download->status_label->text().toStdString();

    const nlohmann::ordered_json snapshot{{"jobId", "j"},
                                          {"state", "running"},
                                          {"phaseMessage", "Downloading files..."},
                                          {"progressMode", "indeterminate"},
                                          {"item", {{"appName", "Some Game"}, {"title", "Blue Skin"}}},
                                          {"access", {{"status", "supported"}}}};
    app._apply_snapshot(snapshot);
    choose(app, QStringLiteral("English"));
    EXPECT_EQ(app.download->summary_label->text(),
              QStringLiteral("Game: Some Game   |   Title: Blue Skin   |   Access: Supported"));
    EXPECT_EQ(app.download->progress_text_label->text(), QStringLiteral("Working..."));
    choose(app, QStringLiteral("Deutsch (de)"));
    const nlohmann::ordered_json de = app.manager->texts("de");
    EXPECT_TRUE(app.download->summary_label->text().startsWith(
        QString::fromStdString(de.at("gameLabel").get<std::string>())));
    EXPECT_TRUE(app.download->summary_label->text().endsWith(
        QString::fromStdString(de.at("supported").get<std::string>())));
    EXPECT_EQ(app.download->progress_text_label->text().toStdString(),
              de.at("workingStatus").get<std::string>());
    EXPECT_EQ(app.preview->preview_title_label->text(), QStringLiteral("Blue Skin"));
    // The engine's phase message, made in English, shows in the new language.
    EXPECT_EQ(app.download->status_label->text().toStdString(), de.at("downloadingFiles").get<std::string>());

    // The same language again rewrites the file and changes nothing.
    const QString summary = app.download->summary_label->text();
    choose(app, QStringLiteral("Deutsch (de)"));
    EXPECT_EQ(app.download->summary_label->text(), summary);
    EXPECT_EQ(stored_default(), "de");
}

}  // namespace
}  // namespace bkf::test
