// Paths between the window's texts and the file system, always through UTF-8: a user name or a
// folder with accents or in another script stays intact on every platform (the narrow string of a
// path is in the ANSI code page on Windows).
#pragma once

#include <QString>
#include <filesystem>

#include "text/path_text.h"

namespace bkf::ui {

inline QString qt_path(const std::filesystem::path& path)
{
    return QString::fromStdString(path_to_utf8(path));
}

inline std::filesystem::path path_from_qt(const QString& text)
{
    return path_from_utf8(text.toStdString());
}

}  // namespace bkf::ui
