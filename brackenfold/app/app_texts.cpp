// The window's texts in the current interface language, and switching to another one from the
// language drop-down: every panel redraws its own texts.
#include <exception>

#include "app/native_downloader_app.h"
#include "app/qt_translations.h"
#include "engine/download_manager.h"
#include "i18n/language_store.h"
#include "i18n/text_placeholders.h"
#include "panels/address_entry.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/queue_panel.h"
#include "panels/session_follower.h"
#include "text/path_text.h"
#include "widgets/rounded_button.h"

namespace bkf::ui {

void NativeDownloaderApp::_apply_texts()
{
    texts.current_texts = manager->texts(texts.current_language);
    itch_badge->set_text(t("itch"));
    account_button->set_text(t("steamAccountButton"));
    disclaimer_label->setText(t("priva"));
    privacy_button->set_text(t("privacyPolicy"));
    entry->retranslate();
    // The library's texts now; its cards follow when the new listing answers.
    library->retranslate();
    library->_refresh_game_library();
    download->retranslate();
    if (runtime_error && !session->shown()) {
        _set_status(_runtime_error_text(), StatusTone::failure);
    }
    preview->retranslate(session->shown());
    queue->retranslate();
    _update_window_title();
    _layout_widgets();
}

void NativeDownloaderApp::_change_language()
{
    const auto found = language_code_by_label.find(language_menu->currentText());
    texts.current_language = found != language_code_by_label.end() ? found->second : std::string("es");
    try {
        language_store->set_default_language(texts.current_language);
    } catch (const std::exception&) {
        // The file could not be rewritten: the store keeps the new default for this run, and the
        // window follows it all the same; the next start opens in the language stored before.
    }
    qt_translations->use_language(texts.current_language);
    _apply_texts();
    if (session->current_snapshot && session->current_snapshot->contains("jobId")) {
        const nlohmann::ordered_json snapshot = *session->current_snapshot;
        _apply_snapshot(snapshot);
    } else if (!runtime_ready && !runtime_error) {
        // Idle, or an address waiting for the runtime.
        _set_status(_preparing_text());
    }
}

QString NativeDownloaderApp::_preparing_text() const
{
    if (!steamcmd_chosen_folder) {
        return t("initializingRuntime");
    }
    return QString::fromStdString(fill_placeholder(t("steamCmdPreparingFrom").toStdString(), "path",
                                                   path_to_utf8(*steamcmd_chosen_folder)));
}

void NativeDownloaderApp::_on_steamcmd_chosen(const SteamcmdSource& source)
{
    // The runtime folder's own SteamCMD needs no word; the others say where it comes from.
    const bool named = source.origin != SteamcmdOrigin::none && source.origin != SteamcmdOrigin::runtime;
    const bool preparing_shown = download->status_label->text() == _preparing_text();
    steamcmd_chosen_folder = named ? std::optional(source.folder) : std::nullopt;
    if (preparing_shown && !runtime_ready) {
        _set_status(_preparing_text());
    }
}

}  // namespace bkf::ui
