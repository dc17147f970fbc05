// Qt's own texts in the window's language: the folder chooser, the buttons of message boxes, the
// menus of text fields. Qt ships them as qtbase_NAME.qm files; the window installs the one of its
// language and swaps it when the language changes.
#pragma once

#include <QTranslator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bkf::ui {

// The name Qt's translation files give the interface language `code` ("de", "pt_BR", "zh_CN"):
// empty for English and for the languages Qt has no translation of.
std::string qt_translation_name(const std::string& code);

class QtTranslations {
public:
    // Looks for the files in `folders`, in order (the program's own folder first, then Qt's).
    explicit QtTranslations(std::vector<std::filesystem::path> folders);
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // The folders a window looks in: `translations` in the resource folder (the Windows package
    // ships the files there), then Qt's own translations folder.
    static std::vector<std::filesystem::path> standard_folders(const std::filesystem::path& resource_dir);

    // Qt's texts of the language from now on: the file before it is removed, the new one installed.
    // False when no file of the language is found (Qt's English then).
    bool use_language(const std::string& code);

private:
    std::vector<std::filesystem::path> folders_;
    std::unique_ptr<QTranslator> installed_;
};

}  // namespace bkf::ui
