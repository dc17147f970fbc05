// The language file the program ships: every language carries exactly the built-in keys, in the
// built-in order, and keeps the placeholders of the built-in texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "i18n/builtin_texts.h"
#include "i18n/language_store.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

using Json = nlohmann::ordered_json;

// The "{name}" placeholders of a text.
std::set<std::string> placeholders(std::string_view text)
{
    // As a set, a placeholder used twice counts once and its position does not matter, so a
    // translation may reorder or repeat it.
    std::set<std::string> names;
    // The search goes on one character after the last '{', not after its '}'. "{a{b}" therefore
    // yields both "{a{b}" and "{b}".
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        // With no '}' after this '{', no later '{' can have one either, so stopping loses nothing.
        if (close == std::string_view::npos) {
            break;
        }
        names.emplace(text.substr(open, close - open + 1));
    }
    return names;
}

// Every problem of one language file, one per line; empty when it is sound.
std::string check_language_tables(const Json& document)
{
    // Problems are gathered instead of ending at the first, so one run lists them all.
    std::string problems;
    const auto languages = document.find("languages");
    if (languages == document.end() || languages->empty()) {
        return "no languages\n";
    }
    for (const auto& [code, table] : languages->items()) {
        if (table.size() != BUILTIN_TEXT_KEY_COUNT) {
            problems += code + ": " + std::to_string(table.size()) + " keys\n";
        }
        std::size_t i = 0;
        for (const auto& [key, text] : table.items()) {
            // The bound keeps a table with too many keys from reading past the built-in list; the
            // surplus is reported by the count above. One key inserted early shifts all that
            // follow, so each shifted position gets its own line.
            if (i < BUILTIN_TEXT_KEY_COUNT && key != FALLBACK_TEXTS.english()[i].key) {
                problems += code + ": key " + std::to_string(i + 1) + " is " + key + ", expected " +
                            std::string(FALLBACK_TEXTS.english()[i].key) + "\n";
            }
            // Counted before the text check, since the continue below would otherwise skip it and
            // misplace the keys that follow.
            ++i;
            if (!text.is_string() || text.get<std::string>().empty()) {
                problems += code + ": " + key + " has no text\n";
                continue;
            }
            // A key without a built-in text is treated as having no placeholders, so whatever its
            // text holds is reported as added.
            const auto wanted = placeholders(FALLBACK_TEXTS.text("en", key).value_or(""));
            const auto found = placeholders(text.get<std::string>());
            for (const std::string& name : wanted) {
                if (!found.contains(name)) {
                    problems += code + ": " + key + " placeholder " + name + " lost\n";
                }
            }
            for (const std::string& name : found) {
                if (!wanted.contains(name)) {
                    problems += code + ": " + key + " placeholder " + name + " added\n";
                }
            }
        }
    }
    return problems;
}

// Builds a new sound document for each call, so that a test can damage its own copy without
// affecting the next one.
Json fixture_with_builtin_tables()
{
    Json document = {{"default", "es"}, {"languages", Json::object()}};
    document["languages"]["en"] = FALLBACK_TEXTS.table_json("en");
    document["languages"]["es"] = FALLBACK_TEXTS.table_json("es");
    return document;
}

TEST(LanguageTables, CheckFindsOrderCountAndPlaceholderFaults)
{
    EXPECT_EQ(check_language_tables(fixture_with_builtin_tables()), "");

    Json lost_count = fixture_with_builtin_tables();
    lost_count["languages"]["es"]["itemsCount"] = "elementos";
    // The tests search for the expected line instead of comparing the whole result, because one
    // change can cause several lines: erasing a key lowers the count and also shifts the order.
    EXPECT_NE(check_language_tables(lost_count).find("itemsCount placeholder {count} lost"),
              std::string::npos);

    Json lost_path = fixture_with_builtin_tables();
    lost_path["languages"]["es"]["outputRootUnwritable"] = "No se puede escribir en la carpeta de salida.";
    EXPECT_NE(check_language_tables(lost_path).find("outputRootUnwritable placeholder {path} lost"),
              std::string::npos);

    Json missing_key = fixture_with_builtin_tables();
    missing_key["languages"]["en"].erase("gameLabel");
    EXPECT_NE(check_language_tables(missing_key)
                  .find("en: " + std::to_string(BUILTIN_TEXT_KEY_COUNT - 1) + " keys"),
              std::string::npos);

    Json reordered = fixture_with_builtin_tables();
    Json table = Json::object();
    // ordered_json keeps keys in order of insertion, and assigning to an existing key leaves it in
    // place. "open" therefore stays first when the loop copies the English table behind it.
    table["open"] = "x";
    for (const auto& [key, text] : reordered["languages"]["en"].items()) {
        table[key] = text;
    }
    reordered["languages"]["en"] = table;
    EXPECT_NE(check_language_tables(reordered).find("en: key 1 is open"), std::string::npos);

    EXPECT_EQ(check_language_tables(Json::object()), "no languages\n");
}

TEST(LanguageTables, ShippedFileHasEveryBuiltinKeyInEveryLanguage)
{
    const Json document = read_language_file(BKF_TEST_SOURCE_DIR "/resources/server.json");
    // Compared with an empty string rather than tested for emptiness, so that a failure prints the
    // whole list of problems.
    EXPECT_EQ(check_language_tables(document), "");
    // Adding or dropping a language needs this number changed too.
    EXPECT_EQ(document["languages"].size(), 16u);
}

}  // namespace
}  // namespace bkf
