// Picking the interface language from the operating system's locale.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

using LanguageCodeSet = std::set<std::string>;

// The program's language code for a locale name ("pt-BR" gives "br", "en_US.UTF-8" gives "en",
// "in_ID" gives "id"), or nothing for an empty name. When `available` is not empty, a code
// outside it gives nothing too; an empty set restricts nothing.
std::optional<std::string> map_locale_to_language_code(std::optional<std::string_view> value,
                                                       const LanguageCodeSet& available = {});

// The first candidate that maps to a code; when none does, "es" if `available` is empty or holds
// it, else the smallest code of `available`.
std::string pick_language_code(const std::vector<std::string>& candidates, const LanguageCodeSet& available);

// The system's locale names (platform/system_locale.h) followed by the environment variables
// LC_ALL, LC_MESSAGES and LANG, each when set and not empty.
std::vector<std::string> system_language_candidates();

// The language of the system, restricted to `available` when it is not empty. Never empty.
std::string detect_system_language_code(const LanguageCodeSet& available = {});

}  // namespace bkf
