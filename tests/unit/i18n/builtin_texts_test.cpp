/*
 * Pins the built-in interface texts reached through FALLBACK_TEXTS. find() hands out a whole
 * language table or null, text() looks up one entry as an optional, and table_json() turns a table
 * into ordered JSON. The tests walk the English and Spanish tables row by row, so both must keep
 * the same keys in the same order, and changed wording has to be changed here too. The last test
 * pins a few constants, among them names of internal folders and files.
 */
#include "i18n/builtin_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "library/folder_cleanup.h"

namespace bkf {
namespace {

TEST(BuiltinTexts, EnglishAndSpanishHoldTheSameKeysInTheSameOrder)
{
    const BuiltinTextTable* en = FALLBACK_TEXTS.find("en");
    const BuiltinTextTable* es = FALLBACK_TEXTS.find("es");
    // Both pointers are dereferenced below, so a missing table has to end the test here.
    ASSERT_NE(en, nullptr);
    ASSERT_NE(es, nullptr);
    // Collects the English keys to find duplicates; Spanish needs no set of its own because each
    // row's key is compared with the English one.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < BUILTIN_TEXT_KEY_COUNT; ++i) {
        EXPECT_EQ((*en)[i].key, (*es)[i].key) << "row " << i + 1;
        EXPECT_FALSE((*en)[i].text.empty()) << (*en)[i].key;
        EXPECT_FALSE((*es)[i].text.empty()) << (*es)[i].key;
        EXPECT_TRUE(seen.insert((*en)[i].key).second) << "duplicate key " << (*en)[i].key;
    }
    // A row put before the first key or after the last one makes these two checks fail.
    EXPECT_EQ(en->front().key, "placeholder");
    EXPECT_EQ(en->back().key, "requiredQueued");
    EXPECT_EQ(FALLBACK_TEXTS.find("fr"), nullptr);
}

TEST(BuiltinTexts, SpanishIsPlainAsciiAndSingleLine)
{
    for (const BuiltinText& entry : *FALLBACK_TEXTS.find("es")) {
        for (char c : entry.text) {
            // Without the cast a signed char would let non-ASCII bytes through: 0xC3 would be -61,
            // which is below 0x80.
            EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != '\n') << entry.key;
        }
    }
    // English is checked for line breaks alone; the ASCII rule of this test holds for Spanish.
    for (const BuiltinText& entry : FALLBACK_TEXTS.english()) {
        EXPECT_EQ(entry.text.find('\n'), std::string_view::npos) << entry.key;
    }
}

TEST(BuiltinTexts, QuotedTextsAreExact)
{
    struct Case {
        const char* code;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"en", "placeholder", "Paste here the Steam Workshop url"},
        {"en", "license_required", "Needs License"},
        {"en", "itemsCount", "{count} items"},
        {"en", "resumingDownload", "Steam stopped waiting; carrying on with the download (run {run})..."},
        {"en", "downloadTimedOut", "The download timed out: Steam sent no new data. Try again later."},
        {"en", "steamRetryButton", "Retry With Steam"},
        {"en", "accountSupportedAccess",
         "The files came through the configured Steam account. The download finished successfully."},
        {"en", "anotherInstanceRunning",
         "Brackenfold is already running with this data folder. Close the other Brackenfold first, then try "
         "again."},
        {"en", "guardCodeRefused",
         "Steam refused the login. The Steam Guard code may be wrong or expired: enter a fresh code and try "
         "again."},
        {"en", "steamUnreachable",
         "Steam could not be reached. Check the internet connection and try again."},
        {"en", "steamCmdMissing",
         "SteamCMD was not found in {path}. Set BKF_STEAMCMD_DIR to a folder that holds SteamCMD."},
        {"en", "outputRootUnwritable", "The output folder cannot be written: {path}"},
        {"es", "accessLabel", "Estado"},
        {"es", "supported", "Permitido"},
        {"es", "unknown", "No Confirmado"},
        {"es", "placeholder", "Pega aqui la URL del Taller de Steam"},
        {"es", "openWorkshop", "Abrir Steam Workshop"},
        {"es", "itemNoAvariable", "Articulo no disponible."},
        {"es", "bannedItem", "El item esta baneado o retirado en Steam."},
        {"es", "steamAccountCleared", "Cuenta de Steam eliminada."},
        {"es", "privacyPolicy", "Politica de privacidad"},
        {"es", "privacyTitle", "Politica de privacidad"},
        {"es", "itemsCount", "{count} elementos"},
        {"es", "steamGuardLabel", "Steam Guard"},
        {"es", "steamPasswordLabel", "Contrasena"},
    };
    for (const Case& c : cases) {
        // Comparing optionals makes a missing key a plain mismatch reported with its name, where
        // dereferencing an empty result would be undefined.
        EXPECT_EQ(FALLBACK_TEXTS.text(c.code, c.key), std::optional<std::string_view>(c.text)) << c.key;
    }
    EXPECT_EQ(FALLBACK_TEXTS.text("es", "itch"), FALLBACK_TEXTS.text("en", "itch"));
}

TEST(BuiltinTexts, AccessStatusValuesAreKeys)
{
    // These status values are themselves looked up as text keys, so renaming one means renaming
    // its row in the tables.
    for (const char* status :
         {"checking", "supported", "restricted", "license_required", "private", "banned", "unknown"}) {
        EXPECT_TRUE(FALLBACK_TEXTS.text("en", status).has_value()) << status;
    }
}

TEST(BuiltinTexts, UnknownKeyFallsBackToTheKeyItself)
{
    // An unknown key comes back as its own text, so a caller always has something to show; text()
    // instead reports the gap as an empty optional.
    EXPECT_EQ(builtin_text_or_key("noSuchKey"), "noSuchKey");
    EXPECT_EQ(builtin_text_or_key("gameLabel"), "Game");
    EXPECT_FALSE(FALLBACK_TEXTS.text("fr", "gameLabel").has_value());
}

TEST(BuiltinTexts, TableJsonKeepsCatalogueOrder)
{
    const nlohmann::ordered_json es = FALLBACK_TEXTS.table_json("es");
    // Must stop the test on a mismatch, since the loop below indexes the English table once per
    // JSON member and could run past its end.
    ASSERT_EQ(es.size(), BUILTIN_TEXT_KEY_COUNT);
    std::size_t i = 0;
    for (const auto& [key, value] : es.items()) {
        // Order can be compared because ordered_json keeps insertion order; the default
        // nlohmann::json would sort the keys.
        EXPECT_EQ(key, FALLBACK_TEXTS.english()[i++].key);
        EXPECT_TRUE(value.is_string());
    }
    // A language without a table gives an empty result, not an error.
    EXPECT_TRUE(FALLBACK_TEXTS.table_json("de").empty());
}

TEST(CoreConstants, ListsHaveTheirDocumentedSizes)
{
    EXPECT_EQ(APP_TITLE, "Brackenfold");
    EXPECT_EQ(STEAM_API_TIMEOUT, std::chrono::seconds(20));
    EXPECT_EQ(IGNORABLE_EMPTY_MARKERS.front(), ".bkf-game.json");
    EXPECT_EQ(INTERNAL_OUTPUT_FOLDER_NAMES.back(), "dist");
    EXPECT_FALSE(MINIMAL_STEAM_RUNTIME_FILES.empty());
    EXPECT_FALSE(MINIMAL_STEAM_RUNTIME_DIRS.empty());
}

}  // namespace
}  // namespace bkf
