// The address field's frame: a light-cyan rounded edge (white while the field has the focus) around
// a dark slate field, holding the field's inner frame and the clear button, which it positions at
// every size change.
#pragma once

#include <QFrame>
#include <QWidget>

namespace bkf::ui {

class RoundedButton;

class EntryShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int CLEAR_BUTTON_WIDTH = 52;

    explicit EntryShell(QWidget* parent);

    // The frame that holds the text field, and the clear button; both children of the shell.
    QFrame* entry_inner() const { return entry_inner_; }
    void set_clear_button(RoundedButton* button);
    // While the field has the focus the edge is drawn white.
    void set_focused(bool focused);
    bool focused() const { return focused_; }

    // Draws the frame for the current size (at least 120 x 50) and positions the inner frame and
    // the clear button inside it.
    void _redraw_entry_shell();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* entry_inner_;
    RoundedButton* clear_button_ = nullptr;
    bool focused_ = false;
};

}  // namespace bkf::ui
