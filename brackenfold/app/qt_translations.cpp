#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <map>

#include "app/path_text_qt.h"

namespace bkf::ui {

std::string qt_translation_name(const std::string& code)
{
    // Qt has no translation of Hindi, Bengali, Indonesian or Javanese; Portuguese takes Brazil's,
    // the only one Qt ships.
    static const std::map<std::string, std::string> names = {
        {"ar", "ar"}, {"de", "de"}, {"es", "es"},    {"fr", "fr"},    {"ja", "ja"},
        {"ko", "ko"}, {"ru", "ru"}, {"br", "pt_BR"}, {"pt", "pt_BR"}, {"zh", "zh_CN"}};
    const auto found = names.find(code);
    return found != names.end() ? found->second : std::string();
}

QtTranslations::QtTranslations(std::vector<std::filesystem::path> folders) : folders_(std::move(folders))
{
    // Qt turns the whole application right-to-left when its Arabic file is installed; the window
    // decides its direction itself (the panels that mirror set their own), so it is fixed here.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

QtTranslations::~QtTranslations()
{
    if (installed_) {
        QCoreApplication::removeTranslator(installed_.get());
    }
}

std::vector<std::filesystem::path> QtTranslations::standard_folders(const std::filesystem::path& resource_dir)
{
    return {resource_dir / "translations", path_from_qt(QLibraryInfo::path(QLibraryInfo::TranslationsPath))};
}

bool QtTranslations::use_language(const std::string& code)
{
    if (installed_) {
        QCoreApplication::removeTranslator(installed_.get());
        installed_.reset();
    }
    const std::string name = qt_translation_name(code);
    if (name.empty()) {
        return false;
    }
    for (const std::filesystem::path& folder : folders_) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QString::fromStdString("qtbase_" + name), qt_path(folder))) {
            QCoreApplication::installTranslator(translator.get());
            installed_ = std::move(translator);
            return true;
        }
    }
    return false;
}

}  // namespace bkf::ui
