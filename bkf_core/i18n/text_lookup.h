// One text of the user's language: the language file's, else the built-in one, else the key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bkf {

class LanguageStore;

// The text of `key` in `language` (the store's default language when none is given): the
// language file's text, else the built-in text of that language, else the English one, else
// the key itself.
std::string text_in_language(const LanguageStore& store, std::string_view key,
                             const std::optional<std::string>& language = std::nullopt);

}  // namespace bkf
