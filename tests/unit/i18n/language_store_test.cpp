/*
 * Tests LanguageStore on a real file in a sandbox: it loads the JSON once when built and then
 * answers from memory. set_default_language() changes the value in memory and writes the whole
 * file again, so the tests look at the store and at the disk. One test reads from one thread while
 * another writes, and needs both views to stay consistent.
 */
#include "i18n/language_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_fixtures.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using bkf::test::read_file;
using bkf::test::write_file;
using Codes = std::vector<std::string>;

class LanguageStoreTest : public bkf::test::SandboxTest {
protected:
    fs::path file = sandbox / "config" / "server.json";

    // Overwrites the same file at each call. The store is built in the return statement, so it
    // need not be copied or moved.
    LanguageStore make(const std::string& json)
    {
        write_file(file, json);
        return LanguageStore(file);
    }
};

TEST_F(LanguageStoreTest, AvailableLanguagesPutTheDefaultFirst)
{
    struct Case {
        const char* json;
        Codes expected;
    };
    // A default that exists moves to the front and the rest keep file order: "de" with en, de, fr
    // gives de, en, fr. An unknown default such as "it" is not added, a missing or empty one
    // counts as "es", and a file without languages gives "es" and "en".
    const Case cases[] = {
        {R"({"default":"de","languages":{"en":{},"de":{},"fr":{}}})", {"de", "en", "fr"}},
        {R"({"default":"fr","languages":{"en":{},"de":{},"fr":{}}})", {"fr", "en", "de"}},
        {R"({"default":"it","languages":{"en":{},"de":{}}})", {"en", "de"}},
        {R"({"languages":{"en":{},"es":{},"fr":{}}})", {"es", "en", "fr"}},
        {R"({"default":"","languages":{"en":{},"es":{}}})", {"es", "en"}},
        {R"({"default":"fr"})", {"es", "en"}},
        {R"({"default":"fr","languages":{}})", {"es", "en"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make(c.json).available_languages(), c.expected) << c.json;
    }
}

TEST_F(LanguageStoreTest, DefaultLanguageFallsBackToSpanish)
{
    EXPECT_EQ(make(R"({})").default_language(), "es");
    EXPECT_EQ(make(R"({"default":"  "})").default_language(), "es");
    EXPECT_EQ(make(R"({"default":null})").default_language(), "es");
    // The default is returned as stored even though the file has no such language.
    EXPECT_EQ(make(R"({"default":"ja"})").default_language(), "ja");
}

TEST_F(LanguageStoreTest, TextsForReturnsACopyOfStringTexts)
{
    LanguageStore store = make(R"({"languages":{"fr":{"a":"A","n":5,"b":"B"}}})");
    nlohmann::ordered_json texts = store.texts_for("fr");
    // The number under "n" is left out, since only strings count as texts.
    EXPECT_EQ(texts, nlohmann::ordered_json::parse(R"({"a":"A","b":"B"})"));
    texts["a"] = "changed";
    EXPECT_EQ(store.texts_for("fr")["a"], "A");
    EXPECT_TRUE(store.texts_for("de").empty());
    EXPECT_TRUE(make(R"({"default":"fr"})").texts_for("fr").empty());
}

TEST_F(LanguageStoreTest, SetDefaultLanguageRewritesTheWholeFile)
{
    LanguageStore store = make(R"({"x": 1, "languages": {"ja": {"k": "日本"}}, "default": "ja"})");
    store.set_default_language("fr");
    // Members keep their places, the blanks go, and the Japanese text is written unescaped.
    EXPECT_EQ(read_file(file), R"({"x":1,"languages":{"ja":{"k":"日本"}},"default":"fr"})");
    EXPECT_EQ(store.default_language(), "fr");
    EXPECT_EQ(LanguageStore(file).default_language(), "fr");
}

TEST_F(LanguageStoreTest, AFailedWriteReachesTheCallerAndKeepsTheNewDefault)
{
    LanguageStore store = make(R"({"default":"en","languages":{"en":{},"fr":{}}})");
    // Takes away the folder, so the write has nowhere to go.
    fs::remove_all(file.parent_path());
    EXPECT_THROW(store.set_default_language("fr"), std::exception);
    // Memory is changed although the write failed, so the choice holds for as long as this store
    // lives.
    EXPECT_EQ(store.default_language(), "fr");
    EXPECT_EQ(store.available_languages(), (Codes{"fr", "en"}));
}

TEST_F(LanguageStoreTest, ReadersNeverSeeAHalfWrittenFile)
{
    LanguageStore store = make(R"({"default":"en","languages":{"en":{"k":"v"},"fr":{}}})");
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            // Even rounds choose "fr" and odd ones "en", so each call changes the value.
            store.set_default_language(i % 2 ? "en" : "fr");
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string code = store.default_language();
        EXPECT_TRUE(code == "en" || code == "fr") << code;
        EXPECT_EQ(store.available_languages().size(), 2u);
        // Opens the file from disk while the writer is busy; this works each time only if a new
        // version replaces the old one whole.
        EXPECT_NO_THROW(LanguageStore{file});
    }
    // Must come before the end of the test: the thread uses the store by reference, and destroying
    // a joinable std::thread ends the program.
    writer.join();
}

TEST_F(LanguageStoreTest, ConstructionFailsOnAMissingOrBrokenFile)
{
    EXPECT_THROW(LanguageStore(sandbox / "missing.json"), std::exception);
    write_file(file, "not json");
    // The braces matter: LanguageStore(file) as a statement would declare a new variable named
    // file instead of opening the path.
    EXPECT_THROW(LanguageStore{file}, std::exception);
}

}  // namespace
}  // namespace bkf
