#include "i18n/text_lookup.h"

#include "i18n/builtin_texts.h"
#include "i18n/language_store.h"

namespace bkf {

std::string text_in_language(const LanguageStore& store, std::string_view key,
                             const std::optional<std::string>& language)
{
    // The layers of texts, newest first, without building the merged table for one key.
    const std::string code = language ? *language : store.default_language();
    if (std::optional<std::string> text = store.text(code, key)) {
        return std::move(*text);
    }
    for (const std::string_view layer : {std::string_view(code), std::string_view("en")}) {
        if (const std::optional<std::string_view> text = FALLBACK_TEXTS.text(layer, key)) {
            return std::string(*text);
        }
    }
    return std::string(key);
}

}  // namespace bkf
