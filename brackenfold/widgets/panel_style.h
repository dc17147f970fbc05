// The look the window's panels share: colours by their hex name, plain-text labels on a painted
// background, and the framed panel with its thin ring.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>

#include "widgets/ui_fonts.h"

namespace bkf::ui {

QColor hex(const char* text);

// Fills the widget's background with `colour` (a hex name).
void paint_background(QWidget* widget, const char* colour);

// A label that never reads its text as markup (titles, names and descriptions come from Steam).
QLabel* make_label(QWidget* parent, const char* bg, const char* fg, const QFont& font,
                   Qt::Alignment alignment);

// A frame on `bg`; with `ring`, the panel's one-pixel border in that colour.
QFrame* make_frame(QWidget* parent, const char* bg, const char* ring = nullptr);

// Gives `frame` the panel's background and ring.
void style_panel(QFrame* frame, const char* bg, const char* ring);

}  // namespace bkf::ui
