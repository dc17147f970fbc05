/*
 * Paints the address field's frame and lays out the two widgets inside it. Size changes and a
 * newly set clear button both go through _redraw_entry_shell(), while a focus change only
 * repaints. Layout and painting use the same minimum size and must keep doing so to match.
 */
#include "widgets/entry_shell.h"

#include <QPainter>
#include <algorithm>

#include "widgets/round_rect.h"
#include "widgets/rounded_button.h"

namespace bkf::ui {

namespace {

const QColor SHELL_BG{0x0b, 0x0e, 0x13};
const QColor EDGE_FILL{0x16, 0xd7, 0xef};
const QColor EDGE_OUTLINE{0x9d, 0xfb, 0xff};
const QColor FIELD{0x24, 0x32, 0x3d};
const QColor FOCUS_EDGE{0xff, 0xff, 0xff};

}  // namespace

EntryShell::EntryShell(QWidget* parent) : QWidget(parent), entry_inner_(new QFrame(this))
{
    // Qt no longer erases the background, so paintEvent has to fill the whole rectangle, corners
    // included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    entry_inner_->setFrameShape(QFrame::NoFrame);
    entry_inner_->setAutoFillBackground(true);
    QPalette palette = entry_inner_->palette();
    palette.setColor(QPalette::Window, QColor(0x26, 0x32, 0x3d));
    entry_inner_->setPalette(palette);
}

void EntryShell::set_clear_button(RoundedButton* button)
{
    clear_button_ = button;
    _redraw_entry_shell();
}

void EntryShell::set_focused(bool focused)
{
    if (focused_ != focused) {
        focused_ = focused;
        update();
    }
}

void EntryShell::_redraw_entry_shell()
{
    const int w = std::max(width(), 120);
    const int h = std::max(height(), 50);
    // At width 400 the inner frame spans 8 to 338 and the button starts at 344, which leaves a gap
    // of 6.
    entry_inner_->setGeometry(8, 4, std::max(w - CLEAR_BUTTON_WIDTH - 18, 40), std::max(h - 8, 24));
    if (clear_button_ != nullptr) {
        clear_button_->setGeometry(w - CLEAR_BUTTON_WIDTH - 4, 4, CLEAR_BUTTON_WIDTH, h - 8);
    }
    update();
}

void EntryShell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SHELL_BG);
    const double w = std::max(width(), 120);
    const double h = std::max(height(), 50);
    draw_round_rect(painter, 1, 1, w - 1, h - 1, 20, focused_ ? FOCUS_EDGE : EDGE_FILL,
                    focused_ ? FOCUS_EDGE : EDGE_OUTLINE, 2);
    // Covers the middle of the first shape, so only its rim remains as the edge.
    draw_round_rect(painter, 4, 4, w - 4, h - 4, 17, FIELD, FIELD, 1);
}

void EntryShell::resizeEvent(QResizeEvent*)
{
    _redraw_entry_shell();
}

}  // namespace bkf::ui
