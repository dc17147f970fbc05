// A label of one or two lines whose text may be longer than its box (a failure's explanation, a
// long title, a translation): it takes the largest of the given sizes at which the text fits.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <span>

#include "widgets/ui_fonts.h"

namespace bkf::ui {

// `sizes` largest first; the smallest when none fits.
inline void fit_label_font(QLabel& label, std::span<const int> sizes, FontStyle style)
{
    const QRect area(0, 0, std::max(1, label.width()), 10000);
    QFont font;
    for (const int points : sizes) {
        font = ui_font(points, style);
        if (QFontMetrics(font)
                .boundingRect(area, Qt::TextWordWrap | Qt::AlignCenter, label.text())
                .height() <= label.height()) {
            break;
        }
    }
    if (label.font() != font) {
        label.setFont(font);
    }
}

}  // namespace bkf::ui
