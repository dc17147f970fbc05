// The address field: its hint (the field's own placeholder, never part of its text), its style for
// the layout, the keys it reacts to and the right-click menu with its clipboard commands. Every
// change of its text by the user (typing, pasting, dropping, a middle click, the menu) reaches the
// address handler.
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/native_downloader_app.h"
#include "widgets/entry_shell.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

bool NativeDownloaderApp::_entry_event(QEvent* event)
{
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            entry_shell->set_focused(url_entry->hasFocus());
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                _clear_url();
                return true;
            }
            break;
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                _show_entry_menu(mouse->globalPosition().toPoint());
                return true;  // consumed: the field's own right-click handling does not run
            }
            break;
        }
        case QEvent::ContextMenu:
            return true;
        default:
            break;
    }
    return false;
}

void NativeDownloaderApp::_set_placeholder()
{
    url_entry->setPlaceholderText(t("placeholder"));
    _apply_url_entry_style();
}

void NativeDownloaderApp::_apply_url_entry_style()
{
    const int points = preview_visible ? 13 : 15;
    // The hint shows in italics; typed text upright.
    const QFont font = ui_font(points, url_entry->text().isEmpty() ? FontStyle::italic : FontStyle::normal);
    if (url_entry->font() != font) {
        url_entry->setFont(font);
    }
    QPalette palette = url_entry->palette();
    if (palette.color(QPalette::PlaceholderText) != QColor(0x7f, 0x9a, 0xa4)) {
        palette.setColor(QPalette::PlaceholderText, QColor(0x7f, 0x9a, 0xa4));
        url_entry->setPalette(palette);
    }
}

void NativeDownloaderApp::_refresh_entry_menu()
{
    entry_menu_actions[0]->setText(t("menuCopy"));
    entry_menu_actions[1]->setText(t("menuPaste"));
    entry_menu_actions[2]->setText(t("menuCut"));
    entry_menu_actions[3]->setText(t("menuDelete"));
    entry_menu_actions[5]->setText(t("menuSelectAll"));
}

void NativeDownloaderApp::_show_entry_menu(const QPoint& global_position)
{
    url_entry->setFocus(Qt::PopupFocusReason);
    entry_menu->popup(global_position);
}

void NativeDownloaderApp::_copy_selection()
{
    url_entry->copy();
}

void NativeDownloaderApp::_paste_from_clipboard()
{
    url_entry->paste();  // an edit: the address handler runs
}

void NativeDownloaderApp::_cut_selection()
{
    url_entry->cut();
}

void NativeDownloaderApp::_delete_selection()
{
    if (url_entry->hasSelectedText()) {
        url_entry->del();
    } else if (!url_entry->text().isEmpty()) {
        url_entry->selectAll();
        url_entry->del();
    }
}

void NativeDownloaderApp::_select_all_text()
{
    url_entry->selectAll();
}

}  // namespace bkf::ui
