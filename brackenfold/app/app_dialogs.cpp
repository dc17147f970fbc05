// Opening the Steam account dialog and the privacy policy window from the main window.
#include <exception>

#include "app/native_downloader_app.h"
#include "app/path_text_qt.h"
#include "app/privacy_dialog.h"
#include "app/steam_account_dialog.h"
#include "engine/download_manager.h"
#include "text/path_text.h"

namespace bkf::ui {

namespace {

QIcon program_icon(const std::filesystem::path& resource_dir)
{
    return QIcon(qt_path(resource_dir / "icon" / "icon_BKF_1.ico"));
}

}  // namespace

void NativeDownloaderApp::_show_steam_account_dialog(bool retry_after_save)
{
    const nlohmann::ordered_json account = manager->steam_account_snapshot();
    const SteamAccountDialog::Texts texts{
        t("steamAccountTitle"), t("steamAccountHint"), t("steamUsernameLabel"), t("steamPasswordLabel"),
        t("steamGuardLabel"),   t("steamAccountSave"), t("steamAccountClear"),  t("cancel")};
    const auto save = [this, retry_after_save](const QString& username, const QString& password,
                                               const QString& guard_code) {
        try {
            manager->set_steam_account(username.toStdString(), password.toStdString(),
                                       guard_code.toStdString());
        } catch (const std::exception&) {
            // The account is held for this run even when its file could not be written.
        }
        _set_status(t("steamAccountSaved"));
        _layout_widgets();
        if (retry_after_save) {
            _retry_later();
        }
    };
    const auto clear = [this] {
        try {
            manager->clear_steam_account();
        } catch (const std::exception&) {
            // The account is forgotten for this run even when its file could not be removed.
        }
        _set_status(t("steamAccountCleared"));
        _layout_widgets();
    };
    auto* dialog = new SteamAccountDialog(root.get(), texts,
                                          QString::fromStdString(account.value("username", std::string())),
                                          program_icon(resource_dir), save, clear);
    dialog->show();
}

void NativeDownloaderApp::_show_privacy()
{
    auto* dialog =
        new PrivacyDialog(root.get(), t("privacyTitle"), privacy_blocks, program_icon(resource_dir));
    dialog->show();
}

}  // namespace bkf::ui
