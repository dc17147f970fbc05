// The window's texts in the current interface language, and switching to another one from the
// language drop-down.
#include <exception>

#include "app/native_downloader_app.h"
#include "app/path_text_qt.h"
#include "engine/download_manager.h"
#include "i18n/language_store.h"
#include "i18n/text_placeholders.h"
#include "text/path_text.h"
#include "widgets/game_card.h"
#include "widgets/rounded_button.h"

namespace bkf::ui {

void NativeDownloaderApp::_apply_texts()
{
    current_texts = manager->texts(current_language);
    itch_badge->set_text(t("itch"));
    library_title_label->setText(t("libraryTitle"));
    preview_header_label->setText(t("previewTitle"));
    open_workshop_button->set_text(t("openWorkshop"));
    open_folder_button->set_text(t("openFolder"));
    steam_retry_button->set_text(t("steamRetryButton"));
    account_button->set_text(t("steamAccountButton"));
    disclaimer_label->setText(t("priva"));
    privacy_button->set_text(t("privacyPolicy"));
    _refresh_entry_menu();
    // The library's texts now; its cards follow when the new listing answers.
    library_hint_label->setText(game_library_items.empty() ? t("libraryEmptyHint") : t("libraryCustomHint"));
    if (library_empty_label != nullptr) {
        library_empty_label->setText(t("noGamesYet"));
    }
    _refresh_game_library();
    _set_placeholder();  // a typed address stays as it is
    // A sentence of the window's own (or the engine's) in the new language.
    _set_status(_in_current_language(status_label->text()), status_tone);
    if (runtime_error && !current_snapshot) {
        _set_status(_runtime_error_text(), StatusTone::failure);
    }
    _set_summary(_in_current_language(summary_text));
    _update_output_place();
    _update_preview_texts();
    _layout_widgets();
}

void NativeDownloaderApp::_update_preview_texts()
{
    if (current_snapshot) {
        return;
    }
    preview_title_label->setText(t("previewTitle"));
    preview_meta_label->clear();
    preview_access_label->clear();
    preview_description_label->clear();
}

void NativeDownloaderApp::_change_language()
{
    const auto found = language_code_by_label.find(language_menu->currentText());
    current_language = found != language_code_by_label.end() ? found->second : std::string("es");
    try {
        language_store->set_default_language(current_language);
    } catch (const std::exception&) {
        // The file could not be rewritten: the store keeps the new default for this run, and the
        // window follows it all the same; the next start opens in the language stored before.
    }
    _apply_texts();
    if (current_snapshot && current_snapshot->contains("jobId")) {
        const nlohmann::ordered_json snapshot = *current_snapshot;
        _apply_snapshot(snapshot);
    } else if (!runtime_ready && !runtime_error) {
        // Idle, or an address waiting for the runtime.
        _set_status(_preparing_text());
    }
}

void NativeDownloaderApp::_update_output_place()
{
    const QString text = QString::fromStdString(
        fill_placeholder(t("downloadsGoTo").toStdString(), "path", path_to_utf8(output_root_path)));
    output_place_label->setToolTip(plain_tool_tip(text));
    const int width = output_place_label->width() - 8;
    output_place_label->setText(
        width > 0 ? output_place_label->fontMetrics().elidedText(text, Qt::ElideMiddle, width) : text);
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
    const bool preparing_shown = status_label->text() == _preparing_text();
    steamcmd_chosen_folder = named ? std::optional(source.folder) : std::nullopt;
    if (preparing_shown && !runtime_ready) {
        _set_status(_preparing_text());
    }
}

}  // namespace bkf::ui
