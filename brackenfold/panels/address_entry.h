// The address field as the user meets it: the framed line edit with its hint (the field's own
// placeholder, never part of its text), the clear button, the keys it answers and the right-click
// menu with its clipboard commands. Every change of its text by the user (typing, pasting,
// dropping, a middle click, the menu) is told as `edited`; the clear button and Escape as
// `clear_asked`.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace bkf::ui {

class EntryShell;
class RoundedButton;
class WindowTexts;

class AddressEntry : public QObject {
    Q_OBJECT
public:
    // The shell is a child of `window`; the menu opens over it.
    AddressEntry(QWidget* window, const WindowTexts& texts);

    QString text() const;
    // The field's text set by the window (a retry), no edit.
    void set_text(const QString& text);
    void clear();
    // The hint in the current language and the menu's commands (after a language switch).
    void retranslate();
    // The larger letters of the narrow layouts, or the wide layout's.
    void set_wide(bool wide);

    void _set_placeholder();
    void _apply_url_entry_style();
    void _refresh_entry_menu();
    void _show_entry_menu(const QPoint& global_position);
    void _copy_selection();
    void _paste_from_clipboard();
    void _cut_selection();
    void _delete_selection();
    void _select_all_text();
    bool _entry_event(QEvent* event);

    EntryShell* entry_shell = nullptr;
    QLineEdit* url_entry = nullptr;
    QMenu* entry_menu = nullptr;
    RoundedButton* clear_button = nullptr;
    QList<QAction*> entry_menu_actions;

signals:
    void edited();
    void clear_asked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const WindowTexts& texts_;
    bool wide_ = false;
};

}  // namespace bkf::ui
