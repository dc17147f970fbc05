// The address field: its placeholder, the preparation before typing and pasting, its style for the
// layout, and the right-click menu with its clipboard commands.
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/native_downloader_app.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

constexpr int MENU_SYNC_MS = 10;

bool is_paste_key(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (event->key() == Qt::Key_V && modifiers.testFlag(Qt::ControlModifier)) {
        return true;  // Ctrl+V, with or without Shift
    }
    if (event->key() == Qt::Key_Insert && modifiers == Qt::ShiftModifier) {
        return true;
    }
    return event->matches(QKeySequence::Paste);
}

}  // namespace

bool NativeDownloaderApp::_entry_event(QEvent* event)
{
    switch (event->type()) {
        case QEvent::FocusIn:
            _clear_placeholder_if_needed();
            break;
        case QEvent::FocusOut:
            // The entry's own menu taking the focus is not leaving the field.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                _restore_placeholder_if_empty();
            }
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (is_paste_key(key)) {
                _prepare_entry_for_paste();
            } else {
                _prepare_entry_for_typing(key->key(), key->text());
            }
            break;
        }
        case QEvent::KeyRelease:
            _on_url_input();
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
    placeholder_active = true;
    url_entry->setText(t("placeholder"));
    _apply_url_entry_style();
}

void NativeDownloaderApp::_clear_placeholder_if_needed()
{
    if (!placeholder_active) {
        return;
    }
    placeholder_active = false;
    url_entry->clear();
    _apply_url_entry_style();
}

void NativeDownloaderApp::_restore_placeholder_if_empty()
{
    if (url_entry->text().trimmed().isEmpty()) {
        _set_placeholder();
    }
}

void NativeDownloaderApp::_prepare_entry_for_typing(int key, const QString& text)
{
    if (!placeholder_active) {
        return;
    }
    if (!text.isEmpty() || key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        _clear_placeholder_if_needed();
    }
}

void NativeDownloaderApp::_prepare_entry_for_paste()
{
    _clear_placeholder_if_needed();
}

void NativeDownloaderApp::_apply_url_entry_style()
{
    const int points = preview_visible ? 13 : 15;
    const QFont font = ui_font(points, placeholder_active ? FontStyle::italic : FontStyle::normal);
    if (url_entry->font() != font) {
        url_entry->setFont(font);
    }
    // The caret takes the text colour in Qt; the placeholder's grey covers both.
    const QString sheet =
        placeholder_active
            ? QStringLiteral("QLineEdit { background: #26323d; border: none; color: #7f9aa4; }")
            : QStringLiteral(
                  "QLineEdit { background: #26323d; border: none; color: #effcff; "
                  "selection-background-color: #18e4f8; selection-color: #0d141b; }");
    if (url_entry->styleSheet() != sheet) {
        url_entry->setStyleSheet(sheet);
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
    _clear_placeholder_if_needed();
    url_entry->paste();
    menu_sync_after.callOnTimeout(this, &NativeDownloaderApp::_sync_entry_after_menu_edit,
                                  Qt::UniqueConnection);
    menu_sync_after.start(MENU_SYNC_MS);
}

void NativeDownloaderApp::_cut_selection()
{
    url_entry->cut();
    menu_sync_after.callOnTimeout(this, &NativeDownloaderApp::_sync_entry_after_menu_edit,
                                  Qt::UniqueConnection);
    menu_sync_after.start(MENU_SYNC_MS);
}

void NativeDownloaderApp::_delete_selection()
{
    if (url_entry->hasSelectedText()) {
        url_entry->del();
    } else if (!placeholder_active) {
        url_entry->clear();
    }
    _sync_entry_after_menu_edit();
}

void NativeDownloaderApp::_select_all_text()
{
    if (!placeholder_active) {
        url_entry->selectAll();
    }
}

void NativeDownloaderApp::_sync_entry_after_menu_edit()
{
    if (url_entry->text().trimmed().isEmpty()) {
        _restore_placeholder_if_empty();
    }
    _on_url_input();
}

}  // namespace bkf::ui
