// Shortening a text to a number of characters for the window's one-line labels.
#pragma once

#include <QString>

namespace bkf::ui {

// The value with every run of white space made one space and both ends trimmed; when that is longer
// than `limit` characters (counted as Unicode characters), its first `limit` - 3 characters (none
// below 3) with trailing blanks removed, followed by "...".
QString trim_text(const QString& value, int limit);

}  // namespace bkf::ui
