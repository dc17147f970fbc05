#include "platform/system_locale.h"

#include <windows.h>

#include <clocale>
#include <optional>
#include <string_view>

namespace bkf {

namespace {

// A Windows locale name ("es-ES", "zh-Hans-CN") as UTF-8 with '_' between its parts.
std::optional<std::string> from_windows_name(const wchar_t* name)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size - 1));
    for (char& c : text) {
        if (c == '-') {
            c = '_';
        }
    }
    return text;
}

// The user's interface language through the system's table of language identifiers.
std::optional<std::string> ui_language()
{
    const LANGID language = GetUserDefaultUILanguage();
    if (language == 0) {
        return std::nullopt;
    }
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) == 0) {
        return std::nullopt;
    }
    return from_windows_name(name);
}

// The C runtime's locale ("English_United States.1252"), without its code page.
std::optional<std::string> process_locale()
{
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name == nullptr) {
        return std::nullopt;
    }
    std::string_view text(name);
    text = text.substr(0, text.find('.'));
    if (text.empty() || text == "C" || text == "POSIX") {
        return std::nullopt;
    }
    return std::string(text);
}

// The regional-format locale ("en-US").
std::optional<std::string> user_default_locale()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) {
        return std::nullopt;
    }
    return from_windows_name(name);
}

}  // namespace

std::vector<std::string> system_locale_names()
{
    std::vector<std::string> names;
    for (const auto& name : {ui_language(), process_locale(), user_default_locale()}) {
        if (name) {
            names.push_back(*name);
        }
    }
    return names;
}

}  // namespace bkf
