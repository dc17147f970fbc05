/*
 * Reduces the locale names of the system and the environment to one language code. Names are
 * gathered in order of preference, then each is normalised and mapped until one gives an
 * acceptable code. A name that gives nothing is skipped, so an unavailable language falls through
 * to the next candidate and at last to a default.
 */
#include "i18n/language_detection.h"

#include <algorithm>
#include <cstdlib>

#include "platform/system_locale.h"
#include "text/text_helpers.h"

namespace bkf {

std::optional<std::string> map_locale_to_language_code(std::optional<std::string_view> value,
                                                       const LanguageCodeSet& available)
{
    std::string name = trim_whitespace(value.value_or(std::string_view()));
    // Must come before the prefix tests, so that "pt-BR" ends up as "pt_br".
    std::replace(name.begin(), name.end(), '-', '_');
    name = to_lower(name);
    if (name.empty()) {
        return std::nullopt;
    }
    // Without a dot, find gives npos and substr keeps the whole name.
    const std::string_view base = std::string_view(name).substr(0, name.find('.'));

    std::string code;
    // Tested before plain "pt", which would also match "pt_br" and hide it.
    if (base.starts_with("pt_br")) {
        code = "br";
    } else if (base.starts_with("pt")) {
        code = "pt";
    } else if (base.starts_with("zh")) {
        code = "zh";
    } else if (base.starts_with("id") || base.starts_with("in")) {
        code = "id";
    } else if (base.starts_with("jv") || base.starts_with("jw")) {
        code = "jv";
    } else {
        code = std::string(base.substr(0, base.find('_')));
    }
    // A name that is only an encoding (".UTF-8") names no language.
    if (code.empty()) {
        return std::nullopt;
    }
    if (!available.empty() && !available.contains(code)) {
        return std::nullopt;
    }
    return code;
}

std::string pick_language_code(const std::vector<std::string>& candidates, const LanguageCodeSet& available)
{
    for (const std::string& candidate : candidates) {
        if (auto code = map_locale_to_language_code(candidate, available)) {
            return *code;
        }
    }
    if (available.empty() || available.contains("es")) {
        return "es";
    }
    // The set cannot be empty here, so begin() is valid; {"de", "fr"} gives "de".
    return *available.begin();
}

std::vector<std::string> system_language_candidates()
{
    std::vector<std::string> candidates = system_locale_names();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            candidates.emplace_back(value);
        }
    }
    return candidates;
}

std::string detect_system_language_code(const LanguageCodeSet& available)
{
    return pick_language_code(system_language_candidates(), available);
}

}  // namespace bkf
