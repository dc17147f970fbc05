/*
 * Drives the Steam account dialog through the real window: from the retry button after a download
 * that needs a license, and from the account button in the header. The fixture's open_from clicks
 * a button and hands back the dialog, and closes clicks one in the dialog and waits until the
 * dialog is destroyed, so a test can open the next one afterwards. Results are read from the
 * manager's account snapshot, the account file, the session's job id and the recorded SteamCMD
 * runs. The last test builds the dialog without the application, with its own texts and callbacks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <iostream>

#include "app/steam_account_dialog.h"
#include "flow_fixture.h"

namespace bkf::test {
namespace {

// Distinctive values, so that finding one in a file or in the output can only come from what was
// typed into the dialog.
constexpr const char* PASSWORD = "Pw-7rQx-not-to-be-seen";
constexpr const char* GUARD_CODE = "13579";

class SteamAccountDialogTest : public FlowTest {
protected:
    // The one open account dialog, or null.
    ui::SteamAccountDialog* open_dialog() const
    {
        // A closed dialog can remain a child of the root until it is deleted, so only a visible
        // one counts as open.
        const auto dialogs = app_->root->findChildren<ui::SteamAccountDialog*>();
        for (ui::SteamAccountDialog* dialog : dialogs) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // Clicks `button` and returns the dialog it opens, which has to be visible by the time the
    // click returns. It throws because ASSERT_ macros need a function returning void; GoogleTest
    // reports the exception as a failure of the test.
    ui::SteamAccountDialog& open_from(QWidget* button)
    {
        click(button);
        ui::SteamAccountDialog* dialog = open_dialog();
        if (dialog == nullptr) {
            throw std::runtime_error("no account dialog opened");
        }
        return *dialog;
    }

    // Clicks `button` and tells whether the dialog was destroyed within five seconds. QPointer
    // turns null on destruction, so merely hiding the dialog is not enough. After a true result
    // the caller's reference is dangling and must not be used.
    static bool closes(ui::SteamAccountDialog& dialog, QPushButton* button)
    {
        QPointer<ui::SteamAccountDialog> watched(&dialog);
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return watched.isNull(); }, 5000);
    }

    // Every file under `folder` (links not followed) that holds `secret`.
    static std::vector<fs::path> files_holding(const fs::path& folder, const std::string& secret)
    {
        // A folder that does not exist yields an empty list, where the iterator would throw.
        std::vector<fs::path> found;
        if (!fs::exists(folder)) {
            return found;
        }
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            // is_regular_file() follows links, so links have to be ruled out separately.
            if (!entry.is_symlink() && entry.is_regular_file() &&
                read_file(entry.path()).find(secret) != std::string::npos) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    fs::path account_file() const { return data_ / "config" / "steam_account.json"; }
};

TEST_F(SteamAccountDialogTest, ANeedsLicenseFailureRetriesWithTheSavedAccountWhosePasswordIsWrittenNowhere)
{
    // Capturing begins before the application is made, so that its start-up output is searched
    // too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(LICENSE_ITEM));
    ASSERT_TRUE(wait_until_ended());
    EXPECT_EQ(shown_state(), "failed");
    EXPECT_TRUE(app.download->summary_label->text().endsWith(QStringLiteral("Access: Needs License")));
    EXPECT_TRUE(app.download->steam_retry_button->isVisibleTo(app.download->action_row));
    EXPECT_FALSE(app.download->open_folder_button->isVisibleTo(app.download->action_row));
    EXPECT_EQ(app.download->steam_retry_button->text(), QStringLiteral("Retry With Steam"));
    // Kept to tell the retry from the failed attempt: a retry is a new job with another id.
    const std::string failed_job = *app.session->active_job_id;

    ui::SteamAccountDialog& dialog = open_from(app.download->steam_retry_button);
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    QTest::keyClicks(dialog.username_entry, QStringLiteral("demo_owner"));
    QTest::keyClicks(dialog.password_entry, QString::fromLatin1(PASSWORD));
    QTest::keyClicks(dialog.guard_entry, QString::fromLatin1(GUARD_CODE));
    // The password shows as one asterisk per character, while the guard code below stays readable.
    EXPECT_EQ(dialog.password_entry->displayText(),
              QString(static_cast<int>(strlen(PASSWORD)), QLatin1Char('*')));
    EXPECT_EQ(dialog.guard_entry->displayText(), QString::fromLatin1(GUARD_CODE));
    ASSERT_TRUE(closes(dialog, dialog.save_button));
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Steam account updated."));

    // 120 ms later the item starts again, now with the account after the anonymous attempt.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.session->active_job_id && *app.session->active_job_id != failed_job; }, 5000));
    // The retry takes the same address again, without another paste.
    EXPECT_EQ(app.entry->url_entry->text(), QString::fromStdString(item_url(LICENSE_ITEM)));
    ASSERT_TRUE(wait_until_ended());
    EXPECT_EQ(shown_state(), "completed");
    EXPECT_TRUE(app.download->open_folder_button->isVisibleTo(app.download->action_row));
    const auto runs = steamcmd_runs();
    // The runs include the anonymous attempts, so it is enough that one logged in with the typed
    // name; a run without a "login" entry counts as an empty name.
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const nlohmann::json& run) {
        return run.value("login", "") == "demo_owner";
    }));
    // The user name is what the account file is expected to hold; the search below covers this
    // file too, as it lies under data_.
    const nlohmann::json account = nlohmann::json::parse(read_file(account_file()));
    EXPECT_EQ(account.value("username", ""), "demo_owner");

    // Neither the password nor the code is in any file the program wrote, nor in its output.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    std::cout << out;  // with the reports of any failure above
    for (const char* secret : {PASSWORD, GUARD_CODE}) {
        EXPECT_EQ(out.find(secret), std::string::npos);
        EXPECT_EQ(err.find(secret), std::string::npos);
        // The data, output and runtime folders are searched. Comparing with an empty list, rather
        // than testing for emptiness, makes a failure print the paths found.
        for (const fs::path& folder : {data_, output_, folders().runtime_dir}) {
            EXPECT_EQ(files_holding(folder, secret), std::vector<fs::path>()) << secret;
        }
    }
}

TEST_F(SteamAccountDialogTest, ShowsTheSavedUserNameWithEmptyFieldsAndSavingThemKeepsThePasswordHeld)
{
    // The file and the variable have to be in place before the application is made, as it takes
    // the account from them. env_ keeps the variable set beyond this statement.
    write_file(account_file(), R"({"username": "saved_user"})");
    env_.push_back(std::make_unique<ScopedEnv>("BKF_STEAM_PASSWORD", "from-the-environment"));
    ui::NativeDownloaderApp& app = make_ready_app();
    // The file holds just a user name, so the password reported here comes from the environment.
    ASSERT_TRUE(app.manager->steam_account_snapshot().value("hasPassword", false));

    ui::SteamAccountDialog& dialog = open_from(app.account_button);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Steam Account"));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.username_entry->text(), QStringLiteral("saved_user"));
    EXPECT_EQ(dialog.password_entry->text(), QString());
    EXPECT_EQ(dialog.guard_entry->text(), QString());
    EXPECT_EQ(dialog.password_entry->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.guard_entry->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.width(), 460);
    // Saved with the password and guard boxes still empty.
    ASSERT_TRUE(closes(dialog, dialog.save_button));
    const nlohmann::ordered_json account = app.manager->steam_account_snapshot();
    EXPECT_EQ(account.value("username", ""), "saved_user");
    // The box is empty because the password is never shown again, not because it was taken away.
    EXPECT_TRUE(account.value("hasPassword", false));
    EXPECT_EQ(app.manager->_steam_account_profile().password, "from-the-environment");
    // The default is the opposite of what is expected, so a missing key fails the test instead of
    // passing unnoticed.
    EXPECT_FALSE(account.value("hasGuardCode", true));
    EXPECT_FALSE(app.session->active_job_id) << "saving from the header starts nothing";

    // An empty user name removes the stored account.
    ui::SteamAccountDialog& again = open_from(app.account_button);
    // The first dialog is gone by now; this is a new one, filled with the saved name, which has to
    // be cleared to ask for removal.
    again.username_entry->clear();
    ASSERT_TRUE(closes(again, again.save_button));
    EXPECT_FALSE(fs::exists(account_file()));
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Steam account updated."));
}

TEST_F(SteamAccountDialogTest, OpenedForARetryClearAndCancelStartNothing)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    paste(item_url(LICENSE_ITEM));
    ASSERT_TRUE(wait_until_ended());
    const std::string failed_job = *app.session->active_job_id;
    const std::size_t runs_before = steamcmd_runs().size();
    // Gives the Clear button an account to remove; without it the checks for an empty account
    // would prove nothing.
    app.manager->set_steam_account("someone", "secret");

    ui::SteamAccountDialog& cleared = open_from(app.download->steam_retry_button);
    ASSERT_TRUE(closes(cleared, cleared.clear_button));
    EXPECT_EQ(app.download->status_label->text(), QStringLiteral("Steam account cleared."));
    // With "x" as the default, a missing "username" fails: the key has to be there and empty.
    EXPECT_EQ(app.manager->steam_account_snapshot().value("username", "x"), "");
    EXPECT_FALSE(fs::exists(account_file()));

    // The retry button still opens the dialog after Clear. A name is typed this time, to show that
    // Cancel drops it.
    ui::SteamAccountDialog& cancelled = open_from(app.download->steam_retry_button);
    QTest::keyClicks(cancelled.username_entry, QStringLiteral("typed"));
    ASSERT_TRUE(closes(cancelled, cancelled.cancel_button));
    EXPECT_EQ(app.manager->steam_account_snapshot().value("username", "x"), "");

    // Two polls later (longer than the 120 ms of a retry): still the failed session, no new run.
    const int polls = app.session->polls_done;
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.session->polls_done >= polls + 2; }, 2000));
    EXPECT_EQ(*app.session->active_job_id, failed_job);
    EXPECT_FALSE(app.manager->active_download_id());
    EXPECT_EQ(steamcmd_runs().size(), runs_before);
}

// Walked with Tab, each button of the dialog shows its focus as plainly as the main window's do: a
// ring of strongly changed pixels all round it, not a faint dotted box.
TEST_F(SteamAccountDialogTest, TheFocusedButtonIsPlainToSee)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    app.root->show();
    ui::SteamAccountDialog& dialog = open_from(app.account_button);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (QPushButton* button : {dialog.save_button, dialog.clear_button, dialog.cancel_button}) {
        // Focus goes to the user name first, so that the button is grabbed without it; the two
        // pictures then differ by the focus alone.
        dialog.username_entry->setFocus(Qt::TabFocusReason);
        const QImage without = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setFocus(Qt::TabFocusReason);
        const QImage with = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(without.size(), with.size());
        // Pixels whose red, green and blue differences add up to more than 150 of a possible 765.
        // The number needed is the button's border, corners counted once: 100 x 30 gives 2 x 130 -
        // 4 = 256.
        int strong = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                const QColor a = without.pixelColor(x, y);
                const QColor b = with.pixelColor(x, y);
                const int change = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                   std::abs(a.blue() - b.blue());
                strong += change > 150 ? 1 : 0;
            }
        }
        // At least a one-pixel ring all round.
        EXPECT_GE(strong, 2 * (with.width() + with.height()) - 4) << button->text().toStdString();
    }
    // Closes the dialog without saving before the test ends.
    dialog.reject();
}

TEST_F(SteamAccountDialogTest, FitsItsContentWithTheButtonsInViewInEveryLanguage)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    for (int index = 0; index < app.language_menu->count(); ++index) {
        // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice by the
        // user, so the signal is emitted by hand to make the window change its language.
        app.language_menu->setCurrentIndex(index);
        emit app.language_menu->activated(index);
        const std::string code = app.texts.current_language;
        // Opened anew for each language, as the test reads the texts of a freshly built dialog.
        ui::SteamAccountDialog& dialog = open_from(app.account_button);
        EXPECT_EQ(dialog.hint_label->text(), app.t("steamAccountHint")) << code;
        EXPECT_EQ(dialog.cancel_button->text(), app.t("cancel")) << code;
        EXPECT_EQ(dialog.save_button->text(), app.t("steamAccountSave")) << code;
        EXPECT_EQ(dialog.width(), 460) << code;
        // The whole hint at its wrap width, and the buttons above the bottom margin.
        EXPECT_GE(dialog.hint_label->height(), dialog.hint_label->heightForWidth(410)) << code;
        // A button must have its full height, end at least 18 pixels above the dialog's lower edge
        // and not overlap the guard field.
        for (QPushButton* button : {dialog.save_button, dialog.clear_button, dialog.cancel_button}) {
            EXPECT_GE(button->height(), button->sizeHint().height()) << code;
            EXPECT_LE(button->geometry().bottom(), dialog.height() - 18) << code;
            EXPECT_GE(button->geometry().top(), dialog.guard_entry->geometry().bottom()) << code;
        }
        EXPECT_GE(dialog.password_entry->height(), dialog.password_entry->sizeHint().height()) << code;
        // The dialog has to be gone before the next round, or open_dialog() could find the old
        // one.
        ASSERT_TRUE(closes(dialog, dialog.cancel_button));
    }
}

TEST(SteamAccountDialogKeys, EnterInAnyFieldSavesAndCancelIsInTheInterfaceLanguage)
{
    // The texts are given by position: the last one is the Cancel caption checked below.
    const ui::SteamAccountDialog::Texts texts{QStringLiteral("Steam-Konto"),  QStringLiteral("Hinweis"),
                                              QStringLiteral("Benutzername"), QStringLiteral("Passwort"),
                                              QStringLiteral("Steam Guard"),  QStringLiteral("Speichern"),
                                              QStringLiteral("Entfernen"),    QStringLiteral("Abbrechen")};
    // 0, 1 and 2 stand for the user name, password and guard fields, in the order of the array
    // below.
    for (const int field : {0, 1, 2}) {
        int saves = 0;
        QString saved_user;
        // The dialog has no parent and nothing here deletes it: it has to delete itself on
        // closing, which the QPointer shows. The callback writes to this round's locals, so the
        // dialog must not outlive them.
        QPointer<ui::SteamAccountDialog> dialog = new ui::SteamAccountDialog(
            nullptr, texts, QStringLiteral("someone"), QIcon(),
            [&](const QString& user, const QString&, const QString&) {
                ++saves;
                saved_user = user;
            },
            [] {});
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        EXPECT_EQ(dialog->cancel_button->text(), QStringLiteral("Abbrechen"));
        QLineEdit* entry =
            std::array{dialog->username_entry, dialog->password_entry, dialog->guard_entry}[field];
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        // Read right after the key press without waiting, so the save callback has to run within
        // it, and exactly once.
        EXPECT_EQ(saves, 1) << field;
        // The name was not typed but passed to the constructor; it comes back unchanged.
        EXPECT_EQ(saved_user, QStringLiteral("someone"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    }
}

}  // namespace
}  // namespace bkf::test
