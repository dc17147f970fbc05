// The program's own message catalogue: every user-visible text in English and Spanish, compiled
// in. It is the last fallback of every text lookup, and the language file is completed from it at
// every start.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core_constants.h"

namespace bkf {

inline constexpr std::size_t BUILTIN_TEXT_KEY_COUNT = 169;

struct BuiltinText {
    std::string_view key;
    std::string_view text;
};

// One language's texts, in catalogue order. The order matters: the language file gets its
// missing keys added in this order.
using BuiltinTextTable = std::array<BuiltinText, BUILTIN_TEXT_KEY_COUNT>;

// The built-in tables by language code. Exactly two languages exist: "en" and "es"; both hold
// the same keys in the same order.
class FallbackTexts {
public:
    struct Language {
        std::string_view code;
        const BuiltinTextTable* table;
    };

    constexpr FallbackTexts(Language english, Language spanish) : languages_{english, spanish} {}

    // The built-in table of a language code, or nullptr when the code has none.
    const BuiltinTextTable* find(std::string_view code) const;
    // The English table, which holds every key the program looks up.
    const BuiltinTextTable& english() const { return *languages_[0].table; }
    // A text of a language's built-in table, or nothing when the language or the key is unknown.
    std::optional<std::string_view> text(std::string_view code, std::string_view key) const;
    // A language's built-in table as a JSON object in catalogue order (empty for other codes).
    nlohmann::ordered_json table_json(std::string_view code) const;
    const std::array<Language, 2>& languages() const { return languages_; }

private:
    std::array<Language, 2> languages_;
};

extern const FallbackTexts FALLBACK_TEXTS;

// The English built-in text of a key, or the key itself when no built-in table has it.
std::string_view builtin_text_or_key(std::string_view key);

}  // namespace bkf
