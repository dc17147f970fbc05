// No SteamCMD anywhere: the window says so in the user's language, offers to fetch Valve's
// SteamCMD, and starts the pasted address once it is in place.
#include "app/native_downloader_app.h"
#include "app/path_text_qt.h"
#include "app/steamcmd_fetch_dialog.h"
#include "engine/runtime_folder.h"
#include "engine/steamcmd_fetch.h"
#include "engine/steamcmd_location.h"
#include "i18n/text_placeholders.h"
#include "text/path_text.h"
#include "widgets/progress_line.h"

namespace bkf::ui {

bool NativeDownloaderApp::_steamcmd_missing()
{
    if (runtime_ready || !steamcmd_fetchable) {
        return false;
    }
    download->progress->reset();
    // Stays in view (also after the address is cleared) until SteamCMD is in place.
    runtime_error = t("steamCmdNotFound");
    _set_status(*runtime_error);
    _offer_steamcmd_fetch();
    return true;
}

void NativeDownloaderApp::_offer_steamcmd_fetch()
{
    if (steamcmd_fetch_dialog) {
        steamcmd_fetch_dialog->raise();
        return;
    }
    const TextLookup texts = [this](std::string_view key) { return t(key).toStdString(); };
    auto* dialog = new SteamcmdFetchDialog(root.get(), texts, steamcmd_archive_url(), fetched_steamcmd_dir(),
                                           QIcon(qt_path(resource_dir / "icon" / "icon_BKF_1.ico")),
                                           [this](const QString& error) { _on_steamcmd_fetched(error); });
    connect(dialog, &QDialog::rejected, this, [this] {
        _set_status(QString::fromStdString(fill_placeholder(t("steamCmdHowToGet").toStdString(), "path",
                                                            path_to_utf8(fetched_steamcmd_dir()))));
    });
    steamcmd_fetch_dialog = dialog;
    dialog->show();
}

void NativeDownloaderApp::_on_steamcmd_fetched(const QString& error)
{
    if (!error.isEmpty()) {
        _set_status(error);
        return;
    }
    // SteamCMD is in place: the runtime folder is filled from it, and the pasted address starts.
    steamcmd_fetchable = false;
    runtime_error.reset();
    _set_status(_preparing_text());
    _prepare_runtime_async();
}

}  // namespace bkf::ui
