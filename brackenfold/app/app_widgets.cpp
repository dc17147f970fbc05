// The main window's widgets and panels, created once in stacking order (the layout places them),
// and the wiring between the panels and the window.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/native_downloader_app.h"
#include "app/required_offer.h"
#include "app/window_constants.h"
#include "i18n/text_placeholders.h"
#include "panels/address_entry.h"
#include "panels/download_panel.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/queue_panel.h"
#include "panels/session_follower.h"
#include "widgets/link_drop.h"
#include "widgets/panel_style.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

// The caller picks colours, text size and height; the corner radius, bold face and canvas colour
// are the same for the header buttons. The account button uses 10 points at height 30, the itch
// badge 11 at 36.
RoundedButtonStyle header_style(const char* bg, const char* hover_bg, const char* fg, const char* outline,
                                const char* hover_outline, int points, int height)
{
    RoundedButtonStyle style;
    style.bg = hex(bg);
    style.hover_bg = hex(hover_bg);
    style.fg = hex(fg);
    style.outline = hex(outline);
    style.hover_outline = hex(hover_outline);
    style.radius = 14;
    style.font = ui_font(points, FontStyle::bold);
    style.height = height;
    style.canvas_bg = hex("#090c11");
    return style;
}

}  // namespace

// Order matters beyond stacking: the link drop needs the entry's shell, and the wiring and tab
// order at the end need the panels to exist.
void NativeDownloaderApp::_build_widgets()
{
    QWidget* window = root.get();

    // Header.
    language_menu = new QComboBox(window);
    language_menu->setFont(ui_font(10, FontStyle::bold));
    language_menu->setCursor(Qt::PointingHandCursor);
    // Focus by Tab or a click, never by the wheel; the box ignores the wheel and typed letters.
    language_menu->setFocusPolicy(Qt::StrongFocus);
    language_menu->installEventFilter(this);
    language_menu->setStyleSheet(QStringLiteral(
        "QComboBox { background: #1b2833; color: #effcff; border: 2px solid #17d9f0; padding: 2px 8px; }"
        "QComboBox:hover { background: #223744; }"
        "QComboBox:focus { border: 2px solid #ffffff; background: #223744; }"
        "QComboBox QAbstractItemView { background: #111820; color: #effcff; selection-background-color: "
        "#17d9f0;"
        " selection-color: #0d141b; }"));
    // language_values sets the order of the entries. _change_language turns the shown label back
    // into its code, so two languages must not share a label.
    for (const std::string& code : language_values) {
        language_menu->addItem(language_label_by_code[code]);
    }
    // Looked up with find, so a language without a label adds nothing to the map and its bare code
    // is tried instead. Setting the text here does not switch the language, because activated
    // fires only on the user's choice.
    const auto current = language_label_by_code.find(texts.current_language);
    language_menu->setCurrentText(current != language_label_by_code.end()
                                      ? current->second
                                      : QString::fromStdString(texts.current_language));

    // A chosen entry (also the current one again) switches the language.
    connect(language_menu, &QComboBox::activated, this, [this] { _change_language(); });

    // False marks the plain way in; the download panel's retry opens the same dialog with true.
    account_button = new RoundedButton(
        window, t("steamAccountButton"), [this] { _show_steam_account_dialog(false); },
        header_style("#1b2833", "#244152", "#effcff", "#17d9f0", "#9dfbff", 10, 30));
    itch_badge = new RoundedButton(
        window, t("itch"), [this] { _open_address(PROJECT_PAGE_URL); },
        header_style("#ff5d79", "#ff7890", "#ffffff", "#f04366", "#ffb2c0", 11, 36));
    itch_badge->setToolTip(PROJECT_PAGE_URL);  // where it goes

    preview_credit_frame = make_frame(window, "#090c11");
    preview_credit_label = make_label(preview_credit_frame, "#090c11", "#d8f5fb",
                                      ui_font(10, FontStyle::bold), Qt::AlignRight | Qt::AlignVCenter);
    preview_credit_label->setText(QStringLiteral("Brackenfold"));
    auto* credit_layout = new QVBoxLayout(preview_credit_frame);
    credit_layout->setContentsMargins(0, 0, 0, 0);
    credit_layout->addWidget(preview_credit_label);

    logo_label = make_label(window, "#090c11", "#090c11", ui_font(10), Qt::AlignLeft | Qt::AlignTop);

    // The panels; the session follower tells them what the followed download shows.
    LibraryPanel::Host library_host;
    // These callbacks capture the window and look up download and session when called. Both are
    // created further down, so the library panel must not call them from its constructor.
    library_host.say = [this](const QString& status, const std::optional<QString>& summary) {
        _set_status(status);
        // No summary means leave the present one, not clear it.
        if (summary) {
            download->_set_summary(*summary);
        }
        _layout_widgets();
    };
    library_host.status = [this] { return download->status_label->text(); };
    library_host.session_shown = [this] { return session->shown(); };
    library_host.opening_failed = [this](const QString& path) {
        _show_opening_error(path);
        _layout_widgets();
    };
    // New cards are new widgets, and the Tab order has to be set again to take them in.
    library_host.cards_changed = [this] { _update_tab_order(); };
    // The host is moved into the panel, so every callback has to be set before this line.
    library = new LibraryPanel(window, *manager, texts, std::move(library_host));
    preview = new PreviewPanel(window, texts);
    preview->set_placeholder(preview_placeholder_source);
    // Must come before the link drop, which is given entry_shell.
    entry = new AddressEntry(window, texts);
    download = new DownloadPanel(window, texts);
    queue = new QueuePanel(window, *manager, texts);
    session = new SessionFollower(*manager, window);

    // Footer.
    footer = make_frame(window, "#5a616c");
    disclaimer_label = make_label(footer, "#5a616c", "#101419", ui_font(10), Qt::AlignCenter);
    // The button keeps its whole text; the disclaimer takes the rest, on two smaller lines if it must.
    disclaimer_label->setWordWrap(true);
    // Ignored takes the label's own text width out of the footer's demands, so a long translation
    // cannot force the window wider. With stretch 1 it gets what the fixed-size button leaves.
    disclaimer_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    RoundedButtonStyle privacy_style;
    privacy_style.radius = 16;
    privacy_style.font = ui_font(10, FontStyle::bold);
    privacy_style.height = 28;
    privacy_style.canvas_bg = hex("#5a616c");
    privacy_button = new RoundedButton(
        footer, t("privacyPolicy"), [this] { _show_privacy(); }, privacy_style);
    privacy_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(14, 2, 14, 2);
    footer_layout->setSpacing(12);
    footer_layout->addWidget(disclaimer_label, 1);
    footer_layout->addWidget(privacy_button);

    // Dropped text goes to take_addresses, with the entry's shell handed over beside the window.
    link_drop =
        new LinkDrop(window, entry->entry_shell, [this](const QString& text) { take_addresses(text); });

    // Last, since both calls work on the panels made above.
    _wire_panels();
    _update_tab_order();
}

// Meant to run once, after the panels and required_offer exist: connecting again would make each
// signal run its handler twice.
void NativeDownloaderApp::_wire_panels()
{
    connect(entry, &AddressEntry::edited, this, &NativeDownloaderApp::_on_url_input);
    connect(entry, &AddressEntry::clear_asked, this, &NativeDownloaderApp::_clear_url);
    connect(download, &DownloadPanel::open_workshop_asked, this, &NativeDownloaderApp::_open_workshop_page);
    connect(download, &DownloadPanel::open_folder_asked, this, &NativeDownloaderApp::_open_download_folder);
    connect(download, &DownloadPanel::retry_asked, this, [this] { _show_steam_account_dialog(true); });
    connect(session, &SessionFollower::changed, this, &NativeDownloaderApp::_on_snapshot);
    connect(session, &SessionFollower::settled, this, [this] { download->progress->stop(); });
    // Rows coming or going change both which widgets Tab can reach and the room the queue needs.
    connect(queue, &QueuePanel::rows_changed, this, [this] {
        _update_tab_order();
        _layout_widgets();
    });
    connect(queue, &QueuePanel::running_changed, this, &NativeDownloaderApp::_on_queue_running);
    // A finished item may have changed what is on disk, so the library is listed again, and the
    // queue place in the title is brought up to date.
    connect(queue, &QueuePanel::item_finished, this, [this] {
        library->_refresh_game_library();
        _update_window_title();
    });
    connect(queue, &QueuePanel::cancel_asked, this,
            [this](const QString& job) { _cancel_download_later(job.toStdString()); });
    // The two work as a loop: the offer's report goes to the preview panel, and the user's choice
    // there comes back to the offer, where _start_or_queue_later reads it through also_download().
    connect(required_offer.get(), &RequiredOffer::report_ready, preview, &PreviewPanel::show_required);
    connect(preview, &PreviewPanel::also_download_changed, required_offer.get(),
            &RequiredOffer::set_also_download);
    // The count fills the same text that a paste uses for its required items. The note is set
    // before the poll and the layout, so the window is arranged with both in place.
    connect(required_offer.get(), &RequiredOffer::queued, this, [this](int count) {
        queue->set_note(QString::fromStdString(
            fill_placeholder(texts.t("requiredQueued").toStdString(), "count", std::to_string(count))));
        queue->_poll_queue();
        _layout_widgets();
    });
    // The choice could not be stored; the error text is shown as it comes, in the failure tone.
    connect(required_offer.get(), &RequiredOffer::choice_not_saved, this,
            [this](const QString& error) { _set_status(error, StatusTone::failure); });
}

}  // namespace bkf::ui
