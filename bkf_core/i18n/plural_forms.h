// Which plural form of a counted text a language takes for a count. A counted text has one key per
// form: the base key holds the general form ("{count} items"), and the base key with "One", "Two",
// "Few" or "Many" appended holds that form, in every language (a language without the form repeats
// its general text there).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bkf {

// The key of the form of `base_key` that `language` (a window language code) uses for `count`,
// by the plural rules of the Unicode CLDR for whole numbers.
std::string plural_key(std::string_view base_key, std::string_view language, std::int64_t count);

}  // namespace bkf
