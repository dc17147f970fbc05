#include "platform/system_locale.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace bkf {

namespace {

// "en_US.UTF-8@euro" gives "en_US"; the neutral locales give nothing.
std::optional<std::string> language_part(std::string_view name)
{
    const std::size_t cut = name.find_first_of(".@");
    if (cut != std::string_view::npos) {
        name = name.substr(0, cut);
    }
    if (name.empty() || name == "C" || name == "POSIX") {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> process_locale()
{
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name == nullptr) {
        return std::nullopt;
    }
    return language_part(name);
}

// The locale a program gets when it adopts the user's environment: the first of LC_ALL, LC_CTYPE
// and LANG that is set, else the first entry of LANGUAGE.
std::optional<std::string> user_default_locale()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string_view text(value);
        if (std::string_view(variable) == "LANGUAGE") {
            text = text.substr(0, text.find(':'));
        }
        return language_part(text);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> system_locale_names()
{
    std::vector<std::string> names;
    for (const auto& name : {process_locale(), user_default_locale()}) {
        if (name) {
            names.push_back(*name);
        }
    }
    return names;
}

}  // namespace bkf
