/*
 * Checks how a locale name becomes a language code and how the system language is chosen.
 * map_locale_to_language_code() handles one name, pick_language_code() goes through candidates in
 * order, and detect_system_language_code() does the same with what the system reports. The
 * detection tests depend on environment variables, so the fixture clears those that would compete
 * with LANG.
 */
#include "i18n/language_detection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_fixtures.h"

namespace bkf {
namespace {

using bkf::test::ScopedEnv;

TEST(MapLocaleToLanguageCode, MapsLocaleNamesToCodes)
{
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> code;
    };
    // Case, encoding, modifier and outer blanks do not matter: "  de_DE@euro  " gives "de". The
    // region counts for Brazilian Portuguese, which becomes "br" while pt_PT stays "pt". The old
    // codes "in" and "jw" become "id" and "jv". A name with nothing before the dot gives no code.
    const Case cases[] = {
        {"pt-BR", "br"},
        {"pt_PT.UTF-8", "pt"},
        {"PT_br.utf8", "br"},
        {"zh_TW", "zh"},
        {"zh-Hans-CN", "zh"},
        {"in_ID", "id"},
        {"id_ID.UTF-8", "id"},
        {"Indonesian_Indonesia", "id"},
        {"jw_ID", "jv"},
        {"jv", "jv"},
        {"en_US.UTF-8", "en"},
        {"  de_DE@euro  ", "de"},
        {"es", "es"},
        {"English_United States", "english"},
        {"C.UTF-8", "c"},
        {"", std::nullopt},
        {"   \t", std::nullopt},
        {std::nullopt, std::nullopt},
        {".UTF-8", std::nullopt},
    };
    for (const Case& c : cases) {
        // The view points into c.value, which outlives the call.
        const std::optional<std::string_view> value =
            c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(map_locale_to_language_code(value), c.code) << c.value.value_or("(nothing)");
    }
}

TEST(MapLocaleToLanguageCode, AvailableSetRestrictsUnlessEmpty)
{
    const LanguageCodeSet en_es = {"en", "es"};
    EXPECT_EQ(map_locale_to_language_code("de_DE", en_es), std::nullopt);
    EXPECT_EQ(map_locale_to_language_code("es_MX", en_es), "es");
    // The name maps to "english", which is not the code "en" and so is not in the set.
    EXPECT_EQ(map_locale_to_language_code("English_United States", en_es), std::nullopt);
    EXPECT_EQ(map_locale_to_language_code("de_DE", {}), "de");
}

TEST(PickLanguageCode, FirstMappingCandidateWinsElseSpanishElseSmallest)
{
    // "xx" is not available, so the next candidate decides; "de" is available too but comes later.
    EXPECT_EQ(pick_language_code({"xx_YY", "fr_FR.UTF-8", "de_DE"}, {"de", "fr"}), "fr");
    // With neither a match nor "es" in the set, the smallest code is taken: "de" sorts before
    // "fr".
    EXPECT_EQ(pick_language_code({"ja_JP"}, {"de", "fr"}), "de");
    EXPECT_EQ(pick_language_code({}, {"de", "fr"}), "de");
    EXPECT_EQ(pick_language_code({"ja_JP"}, {"de", "es", "fr"}), "es");
    EXPECT_EQ(pick_language_code({}, {}), "es");
    // An empty set restricts nothing, so the candidate's own code is used.
    EXPECT_EQ(pick_language_code({"ja_JP"}, {}), "ja");
}

// The environment as the tests see it: only LANG set, the process locale left at "C".
class SystemLanguage : public ::testing::Test {
protected:
    ScopedEnv lc_all{"LC_ALL", std::nullopt};
    ScopedEnv lc_messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv lc_ctype{"LC_CTYPE", std::nullopt};
    ScopedEnv language{"LANGUAGE", std::nullopt};
};

TEST_F(SystemLanguage, DetectsFromLang)
{
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the user's interface language comes before LANG, and a test cannot set it";
#endif
    struct Case {
        const char* lang;
        LanguageCodeSet available;
        const char* expected;
    };
    // In the last row "C" maps to "c", which is not available; "es" is missing as well, so the
    // smallest code, "en", is the answer. An empty LANG counts as no candidate.
    const std::vector<Case> cases = {
        {"es_ES.UTF-8", {"en", "es", "fr"}, "es"},
        {"pt_BR.UTF-8", {"br", "pt", "en"}, "br"},
        {"pt_PT.UTF-8", {"br", "pt", "en"}, "pt"},
        {"ja_JP.UTF-8", {"en", "ja"}, "ja"},
        {"ja_JP.UTF-8", {"en", "es"}, "es"},
        {"ja_JP.UTF-8", {"fr", "de"}, "de"},
        {"de_DE.UTF-8", {}, "de"},
        {"", {"fr", "de"}, "de"},
        {"", {}, "es"},
        {"C", {"en", "fr"}, "en"},
    };
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(detect_system_language_code(c.available), c.expected) << "LANG=" << c.lang;
    }
}

TEST_F(SystemLanguage, SourcesAreAskedInOrder)
{
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the user's interface language comes before LANG, and a test cannot set it";
#endif
    ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
    {
        ScopedEnv lang("LANG", std::nullopt);
        // With LANG unset, LC_MESSAGES is the source that decides.
        EXPECT_EQ(detect_system_language_code({"de", "fr"}), "de");
    }
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    // The user's default locale (from LANG here) comes before LC_MESSAGES.
    EXPECT_EQ(detect_system_language_code({"de", "fr"}), "fr");
    // The default locale is listed without its encoding, while the two variables appear as they
    // were set. "fr_FR" and "fr_FR.UTF-8" therefore both stand in the list.
    EXPECT_EQ(system_language_candidates(),
              (std::vector<std::string>{"fr_FR", "de_DE.UTF-8", "fr_FR.UTF-8"}));
    // A source whose language is not available is passed over.
    EXPECT_EQ(detect_system_language_code({"de", "it"}), "de");
    {
        ScopedEnv all("LC_ALL", "it_IT.UTF-8");
        // LC_ALL wins although the languages of LANG and LC_MESSAGES are available too.
        EXPECT_EQ(detect_system_language_code({"de", "fr", "it"}), "it");
    }
}

}  // namespace
}  // namespace bkf
