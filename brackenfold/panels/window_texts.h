// The window's texts in the current interface language, shared by the main window and its panels.
#pragma once

#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace bkf::ui {

class WindowTexts {
public:
    // The text of `key` in the current language, else in built-in English, else the key.
    QString t(std::string_view key) const;
    // A text of any language's table in the current language; any other text as it is.
    QString in_current_language(const QString& text) const;
    // Learns every text of a language's table, so that it can be said again in another language.
    void learn(const nlohmann::ordered_json& table);

    std::string current_language;
    nlohmann::ordered_json current_texts;
    // Every text of every language's table, by text: the key it belongs to.
    std::map<std::string, std::string> key_by_text;
};

}  // namespace bkf::ui
