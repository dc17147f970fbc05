// The window's fonts: "Segoe UI" where it is installed, else the first family of the fallback list
// that is (the list lives here and nowhere else).
#pragma once

#include <QFont>
#include <QStringList>

namespace bkf::ui {

enum class FontStyle { normal, bold, italic };

// The families asked for, in order of preference.
QStringList ui_font_families();

// A window font of `points` size in `style`.
QFont ui_font(int points, FontStyle style = FontStyle::normal);

}  // namespace bkf::ui
