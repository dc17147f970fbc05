/*
 * Builds the framed address field and turns what the user does there into two signals. Edits by
 * typing or through the menu go through the line edit's own editing calls, whose textEdited signal
 * restyles the field and emits edited. An event filter sees the field's events first and takes
 * Escape and right-clicks away from it. Escape and the clear button only emit clear_asked and
 * leave the text as it is, so emptying the field is up to whoever listens.
 */
#include "panels/address_entry.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include "panels/window_texts.h"
#include "widgets/entry_shell.h"
#include "widgets/panel_style.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

// The window owns this object and the widgets made here. The texts are kept by reference and read
// again on each language switch, so they must outlive it.
AddressEntry::AddressEntry(QWidget* window, const WindowTexts& texts) : QObject(window), texts_(texts)
{
    entry_shell = new EntryShell(window);
    url_entry = new QLineEdit(entry_shell->entry_inner());
    url_entry->setFrame(false);
    url_entry->setStyleSheet(
        QStringLiteral("QLineEdit { background: #26323d; border: none; color: #effcff; "
                       "selection-background-color: #18e4f8; selection-color: #0d141b; }"));
    url_entry->setContextMenuPolicy(Qt::NoContextMenu);
    url_entry->setPlaceholderText(texts_.t("placeholder"));
    // textEdited fires for the user's edits but not for setText, which keeps set_text from being
    // reported as an edit. The style is updated before listeners hear of the change.
    connect(url_entry, &QLineEdit::textEdited, this, [this] {
        _apply_url_entry_style();
        emit edited();
    });
    auto* entry_layout = new QHBoxLayout(entry_shell->entry_inner());
    entry_layout->setContentsMargins(14, 10, 8, 10);
    entry_layout->addWidget(url_entry);
    url_entry->installEventFilter(this);
    RoundedButtonStyle clear_style;
    clear_style.bg = hex("#19d8ef");
    clear_style.hover_bg = hex("#4ef3ff");
    clear_style.fg = hex("#0c161d");
    clear_style.radius = 16;
    clear_style.font = ui_font(11, FontStyle::bold);
    clear_style.height = 44;
    clear_style.canvas_bg = hex("#24323d");
    clear_button = new RoundedButton(
        entry_shell, QStringLiteral("X"), [this] { emit clear_asked(); }, clear_style);
    entry_shell->set_clear_button(clear_button);
    entry_menu = new QMenu(window);
    entry_menu->setFont(ui_font(11));
    entry_menu->setStyleSheet(
        QStringLiteral("QMenu { background: #111820; color: #effcff; border: none; }"
                       "QMenu::item:selected { background: #19d8ef; color: #0d141b; }"));
    // The order is relied on by _refresh_entry_menu, which addresses the entries by index; the
    // separator takes index 4.
    entry_menu_actions = {
        entry_menu->addAction(texts_.t("menuCopy"), this, &AddressEntry::_copy_selection),
        entry_menu->addAction(texts_.t("menuPaste"), this, &AddressEntry::_paste_from_clipboard),
        entry_menu->addAction(texts_.t("menuCut"), this, &AddressEntry::_cut_selection),
        entry_menu->addAction(texts_.t("menuDelete"), this, &AddressEntry::_delete_selection),
        entry_menu->addSeparator(),
        entry_menu->addAction(texts_.t("menuSelectAll"), this, &AddressEntry::_select_all_text),
    };
}

QString AddressEntry::text() const
{
    return url_entry->text();
}

// Restyles by hand because setText does not raise textEdited; otherwise a field going from empty
// to filled would keep the italic font of the hint.
void AddressEntry::set_text(const QString& text)
{
    url_entry->setText(text);
    _apply_url_entry_style();
}

void AddressEntry::clear()
{
    url_entry->clear();
}

void AddressEntry::retranslate()
{
    _refresh_entry_menu();
    _set_placeholder();  // a typed address stays as it is
}

void AddressEntry::set_wide(bool wide)
{
    wide_ = wide;
    _apply_url_entry_style();
}

// Returning true stops the event before the line edit sees it; false lets its normal handling
// follow.
bool AddressEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == url_entry) {
        return _entry_event(event);
    }
    return QObject::eventFilter(watched, event);
}

bool AddressEntry::_entry_event(QEvent* event)
{
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // Qt moves the focus before it delivers either event, so hasFocus() already gives the
            // new state and one line serves both cases.
            entry_shell->set_focused(url_entry->hasFocus());
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                emit clear_asked();
                return true;
            }
            break;
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                // The menu opens at a screen position, hence the global coordinates, rounded from
                // the floating-point ones the event carries.
                _show_entry_menu(mouse->globalPosition().toPoint());
                return true;  // consumed: the field's own right-click handling does not run
            }
            break;
        }
        case QEvent::ContextMenu:
            // Swallowed because the press above already opened the menu; a separate context-menu
            // event must not bring up another.
            return true;
        default:
            break;
    }
    return false;
}

void AddressEntry::_set_placeholder()
{
    url_entry->setPlaceholderText(texts_.t("placeholder"));
    _apply_url_entry_style();
}

// Depends on both the layout width and whether the field is empty, so it runs after a change of
// either. For example, an empty field in the wide layout gets 13-point italics, and a filled one
// in a narrow layout 15-point upright letters.
void AddressEntry::_apply_url_entry_style()
{
    const int points = wide_ ? 13 : 15;
    // The hint shows in italics; typed text upright.
    const QFont font = ui_font(points, url_entry->text().isEmpty() ? FontStyle::italic : FontStyle::normal);
    // This runs on each edit, so font and palette are set only when they differ, sparing the field
    // needless updates.
    if (url_entry->font() != font) {
        url_entry->setFont(font);
    }
    QPalette palette = url_entry->palette();
    if (palette.color(QPalette::PlaceholderText) != QColor(0x7f, 0x9a, 0xa4)) {
        palette.setColor(QPalette::PlaceholderText, QColor(0x7f, 0x9a, 0xa4));
        url_entry->setPalette(palette);
    }
}

// Only the labels change; the actions stay the same objects and keep their connections. Index 4 is
// skipped because it is the separator.
void AddressEntry::_refresh_entry_menu()
{
    entry_menu_actions[0]->setText(texts_.t("menuCopy"));
    entry_menu_actions[1]->setText(texts_.t("menuPaste"));
    entry_menu_actions[2]->setText(texts_.t("menuCut"));
    entry_menu_actions[3]->setText(texts_.t("menuDelete"));
    entry_menu_actions[5]->setText(texts_.t("menuSelectAll"));
}

void AddressEntry::_show_entry_menu(const QPoint& global_position)
{
    // The field takes the focus first, since the menu's commands act on its text and selection.
    // popup() returns at once, and the chosen action runs later.
    url_entry->setFocus(Qt::PopupFocusReason);
    entry_menu->popup(global_position);
}

void AddressEntry::_copy_selection()
{
    url_entry->copy();
}

void AddressEntry::_paste_from_clipboard()
{
    url_entry->paste();  // an edit: the address handler runs
}

void AddressEntry::_cut_selection()
{
    url_entry->cut();
}

// Removes the selection, or the whole text when nothing is selected: "abc" without a selection
// becomes empty. Selecting all and calling del() counts as a user edit, so edited is emitted. An
// empty field stays untouched and sends nothing.
void AddressEntry::_delete_selection()
{
    if (url_entry->hasSelectedText()) {
        url_entry->del();
    } else if (!url_entry->text().isEmpty()) {
        url_entry->selectAll();
        url_entry->del();
    }
}

void AddressEntry::_select_all_text()
{
    url_entry->selectAll();
}

}  // namespace bkf::ui
