/*
 * Hands Qt the whole family list, so the fallback needs no check here; a style sets bold or
 * italic, never both.
 */
#include "widgets/ui_fonts.h"

namespace bkf::ui {

QStringList ui_font_families()
{
    return {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
}

QFont ui_font(int points, FontStyle style)
{
    QFont font;
    font.setFamilies(ui_font_families());
    font.setPointSize(points);
    font.setBold(style == FontStyle::bold);
    font.setItalic(style == FontStyle::italic);
    return font;
}

}  // namespace bkf::ui
