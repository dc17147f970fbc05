/*
 * Picks the key suffix for a count from the language code and the count's last digits, then
 * appends it to the base key. An empty suffix selects the general form, which is also how
 * languages without a rule of their own treat every count but 1.
 */
#include "i18n/plural_forms.h"

#include <initializer_list>

namespace bkf {

namespace {

bool among(std::string_view language, std::initializer_list<std::string_view> codes)
{
    for (const std::string_view code : codes) {
        if (code == language) {
            return true;
        }
    }
    return false;
}

std::string_view form_of(std::string_view language, std::int64_t count)
{
    const std::int64_t n = count < 0 ? -count : count;
    const std::int64_t last = n % 10;
    const std::int64_t last_two = n % 100;
    if (language == "ru") {
        // 21 takes "One", but 11 does not and falls through to "Many".
        if (last == 1 && last_two != 11) {
            return "One";
        }
        // 22 is "Few"; 12 to 14 are excluded and end as "Many".
        if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) {
            return "Few";
        }
        return "Many";
    }
    if (language == "ar") {
        if (n == 1) {
            return "One";
        }
        if (n == 2) {
            return "Two";
        }
        // Goes by the last two digits: 103 is "Few", 111 is "Many".
        if (last_two >= 3 && last_two <= 10) {
            return "Few";
        }
        if (last_two >= 11) {
            return "Many";
        }
        return "";  // 0 and 100, 101, 102, ...: the general form
    }
    // No plural forms at all.
    if (among(language, {"id", "jv", "ja", "ko", "zh"})) {
        return "";
    }
    // 0 and 1 take the singular.
    if (among(language, {"fr", "br", "hi", "bn"})) {
        return n <= 1 ? "One" : "";
    }
    return n == 1 ? "One" : "";
}

}  // namespace

std::string plural_key(std::string_view base_key, std::string_view language, std::int64_t count)
{
    std::string key(base_key);
    key += form_of(language, count);
    return key;
}

}  // namespace bkf
