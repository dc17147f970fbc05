/*
 * Looks texts up by key and back again: learn() maps each text to its key, and
 * in_current_language() uses that map to say a shown text anew through t().
 */
#include "panels/window_texts.h"

#include "i18n/builtin_texts.h"

namespace bkf::ui {

QString WindowTexts::t(std::string_view key) const
{
    const auto it = current_texts.find(std::string(key));
    if (it != current_texts.end() && it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    const std::string_view builtin = builtin_text_or_key(key);
    return QString::fromUtf8(builtin.data(), static_cast<qsizetype>(builtin.size()));
}

QString WindowTexts::in_current_language(const QString& text) const
{
    const auto found = key_by_text.find(text.toStdString());
    return found != key_by_text.end() ? t(found->second) : text;
}

void WindowTexts::learn(const nlohmann::ordered_json& table)
{
    for (const auto& [key, text] : table.items()) {
        if (text.is_string()) {
            // emplace keeps the first entry, so a text shared by two keys stays with the key
            // learned first.
            key_by_text.emplace(text.get<std::string>(), key);
        }
    }
}

}  // namespace bkf::ui
