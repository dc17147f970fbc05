// A push button drawn as a rounded cyan shape, with a hover look. It acts on the press of the left
// mouse button, and on Space or Enter when it has the focus (reached with Tab; shown by a white
// ring). It has no pressed look and no disabled state.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace bkf::ui {

struct RoundedButtonStyle {
    QColor bg{0x17, 0xd9, 0xf0};
    QColor hover_bg{0x4e, 0xf3, 0xff};
    QColor fg{0x0d, 0x14, 0x1b};
    QColor outline{0x0c, 0x8f, 0xa0};
    QColor hover_outline{0x9d, 0xfb, 0xff};
    int radius = 18;
    std::optional<QFont> font;  // "Segoe UI" 12 bold when not given
    int height = 46;
    // What lies behind the corners; the parent's background colour when not given.
    std::optional<QColor> canvas_bg;
};

// The small button of a panel (the queue's and the library's): 9 point bold, 30 high, on `canvas`.
RoundedButtonStyle panel_button_style(const QColor& canvas);

class RoundedButton : public QWidget {
    Q_OBJECT
public:
    RoundedButton(QWidget* master, const QString& text, std::function<void()> command,
                  const RoundedButtonStyle& style = {});

    void set_text(const QString& text);
    QString text() const { return text_; }
    bool is_hover() const { return is_hover_; }
    QColor canvas_bg() const { return canvas_bg_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString text_;
    std::function<void()> command_;
    RoundedButtonStyle style_;
    QFont font_;
    QColor canvas_bg_;
    bool is_hover_ = false;
};

}  // namespace bkf::ui
