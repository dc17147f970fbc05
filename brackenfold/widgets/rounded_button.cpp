/*
 * Paints a button by hand and runs its stored command directly inside the mouse or key handler,
 * skipping an empty one. Font and backdrop colour are settled once in the constructor, and
 * painting reads them from there. Hover and focus events only schedule a repaint, which then picks
 * its colours from the hover flag and the current focus.
 */
#include "widgets/rounded_button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "widgets/round_rect.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

RoundedButtonStyle panel_button_style(const QColor& canvas)
{
    RoundedButtonStyle style;
    style.radius = 13;
    style.font = ui_font(9, FontStyle::bold);
    style.height = 30;
    style.canvas_bg = canvas;
    return style;
}

namespace {

const QColor DEFAULT_CANVAS_BG{0x0b, 0x0e, 0x13};
const QColor FOCUS_RING{0xff, 0xff, 0xff};
const QColor FOCUS_GAP{0x0b, 0x0e, 0x13};

// Runs even when the style names a canvas colour, since the argument of value_or is evaluated
// first, so a null parent must be handled here.
QColor background_of(const QWidget* parent)
{
    if (parent == nullptr) {
        return DEFAULT_CANVAS_BG;
    }
    const QColor colour = parent->palette().color(parent->backgroundRole());
    return colour.isValid() ? colour : DEFAULT_CANVAS_BG;
}

}  // namespace

RoundedButton::RoundedButton(QWidget* master, const QString& text, std::function<void()> command,
                             const RoundedButtonStyle& style)
    : QWidget(master),
      text_(text),
      command_(std::move(command)),
      style_(style),
      font_(style.font.value_or(ui_font(12, FontStyle::bold))),
      canvas_bg_(style.canvas_bg.value_or(background_of(master)))
{
    setCursor(Qt::PointingHandCursor);
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole
    // rectangle itself, corners included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Reached with Tab (a click leaves the focus where it is).
    setFocusPolicy(Qt::TabFocus);
    resize(sizeHint());
}

void RoundedButton::set_text(const QString& text)
{
    text_ = text;
    updateGeometry();
    repaint();
}

QSize RoundedButton::sizeHint() const
{
    const QFontMetrics metrics(font_);
    // A 60 pixel caption with radius 13 gives 60 + 2 * 13 = 86 pixels; an empty caption with
    // radius 18 gives 36, raised to 40.
    return {std::max(40, metrics.horizontalAdvance(text_) + 2 * std::max(style_.radius, 12)), style_.height};
}

void RoundedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), canvas_bg_);
    const double w = std::max(width(), 40);
    const double h = std::max(height(), 24);
    const QColor fill = is_hover_ ? style_.hover_bg : style_.bg;
    const QColor outline = is_hover_ ? style_.hover_outline : style_.outline;
    if (hasFocus()) {
        // The focus: a white ring outside a dark one, visible on every fill.
        draw_round_rect(painter, 1, 1, w - 1, h - 1, style_.radius, FOCUS_RING, FOCUS_RING, 1);
        // Each layer is inset by 2 more and its radius is 2 smaller, so the bands follow the same
        // corners: 18, 16, 14.
        draw_round_rect(painter, 3, 3, w - 3, h - 3, std::max(style_.radius - 2, 0), FOCUS_GAP, FOCUS_GAP, 1);
        draw_round_rect(painter, 5, 5, w - 5, h - 5, std::max(style_.radius - 4, 0), fill, fill, 1);
    } else {
        draw_round_rect(painter, 1, 1, w - 1, h - 1, style_.radius, fill, outline, 2);
        draw_round_rect(painter, 3, 3, w - 3, h - 3, std::max(style_.radius - 2, 0), fill, fill, 1);
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(style_.fg);
    painter.setFont(font_);
    // Centred on (w / 2, h / 2); a caption wider than the button is clipped at its edges.
    const QRectF area(w / 2 - 5000, h / 2 - 500, 10000, 1000);
    painter.drawText(area, Qt::AlignCenter, text_);
}

void RoundedButton::enterEvent(QEnterEvent*)
{
    is_hover_ = true;
    update();
}

void RoundedButton::leaveEvent(QEvent*)
{
    is_hover_ = false;
    update();
}

void RoundedButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Holding the key sends repeated presses; only the first runs the command, while the
            // repeats are still accepted and go no further.
            if (!event->isAutoRepeat() && command_) {
                command_();
            }
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void RoundedButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void RoundedButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void RoundedButton::mousePressEvent(QMouseEvent* event)
{
    // The handler of QWidget is not called, so presses of other buttons stay accepted too and do
    // not reach the parent.
    if (event->button() == Qt::LeftButton && command_) {
        command_();
    }
}

}  // namespace bkf::ui
