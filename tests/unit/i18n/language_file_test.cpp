// Start-up of the language file against real files in a sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "i18n/builtin_texts.h"
#include "i18n/language_store.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using bkf::test::read_file;
using bkf::test::ScopedEnv;
using bkf::test::write_file;
using Json = nlohmann::ordered_json;

// Comes back from a start as two blocks, one for the heading and one for the paragraph.
const char* const PRIVACY_HTML = "<h1>Privacy</h1><p>Nothing leaves.</p>";

// Plays starts of the program on disk: carry() puts the shipped language file into the resources,
// start() merges it into the writable copy under the data folder, and written() reads that copy
// back. The path members build on each other, so their order of declaration matters.
class LanguageFileTest : public bkf::test::SandboxTest {
protected:
    fs::path resources = sandbox / "resources";
    fs::path data_root = sandbox / "data";
    fs::path writable = data_root / "config" / "server.json";

    // Detection sees a Spanish system unless a test says otherwise.
    ScopedEnv lc_all{"LC_ALL", std::nullopt};
    ScopedEnv lc_messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv lc_ctype{"LC_CTYPE", std::nullopt};
    ScopedEnv language{"LANGUAGE", std::nullopt};
    ScopedEnv lang{"LANG", "es_ES.UTF-8"};

    // A start fails without the privacy document, so each test gets one.
    void SetUp() override { write_file(resources / "serverp.html", PRIVACY_HTML); }

    void carry(const std::string& json) { write_file(resources / "server.json", json); }
    // Returns the language store together with the parsed privacy blocks, which the tests unpack
    // with a structured binding.
    LanguageStartup start() { return ensure_language_file(data_root, resources); }
    // Parsed as ordered JSON, so tests can check the order of members as well as their values.
    Json written() { return Json::parse(read_file(writable)); }
};

TEST_F(LanguageFileTest, FirstRunCopiesTheCarriedFileAndDetectsTheDefault)
{
    carry(R"({"default":"fr","languages":{"es":{"gameLabel":"Juego!"},"fr":{"gameLabel":"Jeu"}}})");
    auto [store, blocks] = start();

    const Json doc = written();
    // The carried default "fr" does not count on a first run; the Spanish system decides because
    // "es" is among the carried languages.
    EXPECT_EQ(doc["default"], "es");
    EXPECT_EQ(store->default_language(), "es");
    // A carried text wins over the built-in one for the same key.
    EXPECT_EQ(doc["languages"]["es"]["gameLabel"], "Juego!");
    EXPECT_EQ(doc["languages"]["fr"]["gameLabel"], "Jeu");
    EXPECT_EQ(blocks, (PrivacyBlocks{{"h1", "Privacy"}, {"p", "Nothing leaves."}}));
    EXPECT_EQ(store->path(), writable);
}

TEST_F(LanguageFileTest, MissingKeysAreFilledFromTheLanguagesOwnBuiltinTable)
{
    carry(R"({"languages":{"fr":{"zzExtra":"gardé","gameLabel":"Jeu"},"es":{}}})");
    auto [store, blocks] = start();

    const Json fr = store->texts_for("fr");
    const Json es = store->texts_for("es");
    // French has no built-in table, so its gaps are filled in English, while Spanish is filled
    // from its own.
    EXPECT_EQ(fr["titleLabel"], "Title");
    EXPECT_EQ(es["titleLabel"], "Titulo");
    EXPECT_EQ(fr["zzExtra"], "gardé");
    // The carried keys first, in their order, then the built-in keys in catalogue order.
    ASSERT_EQ(fr.size(), BUILTIN_TEXT_KEY_COUNT + 1);
    auto it = fr.items().begin();
    // "zzExtra" is the one key outside the catalogue, hence the size of one more. "gameLabel"
    // keeps its carried place and is not added a second time.
    EXPECT_EQ(it.key(), "zzExtra");
    EXPECT_EQ((++it).key(), "gameLabel");
    EXPECT_EQ((++it).key(), "placeholder");
    ASSERT_EQ(es.size(), BUILTIN_TEXT_KEY_COUNT);
    // Spanish was carried empty, so its texts come wholly from the built-in table and follow the
    // catalogue from the first key.
    std::size_t i = 0;
    for (const auto& item : es.items()) {
        EXPECT_EQ(item.key(), FALLBACK_TEXTS.english()[i++].key);
    }
}

TEST_F(LanguageFileTest, LaterRunKeepsAValidDefaultAndRedetectsAGoneOne)
{
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the user's interface language comes before LANG, and a test cannot set it";
#endif
    carry(R"({"languages":{"en":{},"es":{},"fr":{}}})");
    // Creates the writable copy that the cases below edit.
    start();
    EXPECT_EQ(written()["default"], "es");

    struct Case {
        // Held as JSON so that null and a number can be stored, not just strings.
        Json stored;
        const char* expected;
    };
    const Case cases[] = {
        {"fr", "fr"},      // the user's choice stays although the system is Spanish
        {" fr ", " fr "},  // valid once trimmed: left as it is
        {"de", "es"},      // a language that no longer exists
        {"", "es"},       {nullptr, "es"}, {42, "es"},
    };
    // Each round edits the file the previous start left behind; since only the default is
    // replaced, the rounds do not disturb each other.
    for (const Case& c : cases) {
        Json doc = written();
        doc["default"] = c.stored;
        write_file(writable, doc.dump());
        auto [store, blocks] = start();
        EXPECT_EQ(written()["default"], c.expected) << c.stored.dump();
    }
    // Missing altogether: detected and appended after the other members.
    Json doc = written();
    // The file starts with "languages" once this member is gone, and ordered JSON appends a new
    // member at the end, so the first key checked below shows where the default went.
    doc.erase("default");
    write_file(writable, doc.dump());
    start();
    EXPECT_EQ(written().items().begin().key(), "languages");
    EXPECT_EQ(written()["default"], "es");
}

TEST_F(LanguageFileTest, CarriedTextsReplaceEditsAndOwnLanguagesStay)
{
    carry(R"({"languages":{"fr":{"gameLabel":"Jeu"},"de":{"gameLabel":"Spiel"}}})");
    start();

    Json doc = written();
    // Sets up two kinds of change: an edit to a shipped text, which the next start undoes, and a
    // language of the user's own, which it keeps.
    doc["languages"]["fr"]["gameLabel"] = "Edited";
    doc["languages"]["eo"] = {{"gameLabel", "Ludo"}};
    doc["default"] = "eo";
    doc["extra"] = {{"kept", true}};
    write_file(writable, doc.dump());

    auto [store, blocks] = start();
    EXPECT_EQ(store->texts_for("fr")["gameLabel"], "Jeu");
    EXPECT_EQ(store->texts_for("eo")["gameLabel"], "Ludo");
    // The user's own language has its gaps filled as well, in English because it has no built-in
    // table.
    EXPECT_EQ(store->texts_for("eo")["titleLabel"], "Title");
    EXPECT_EQ(store->default_language(), "eo");
    // The default comes first, then the others in file order.
    EXPECT_EQ(store->available_languages(), (std::vector<std::string>{"eo", "fr", "de"}));
    EXPECT_EQ(written()["extra"], (Json{{"kept", true}}));

    // Detection never picks the writable copy's own language while the carried file has some.
    ScopedEnv esperanto("LANG", "eo_XX.UTF-8");
    doc = written();
    doc["default"] = "gone";
    write_file(writable, doc.dump());
    start();
    // "gone" is no language of the file, so detection runs over the carried "fr" and "de". Neither
    // matches "eo" and "es" is not carried, which leaves the smallest code, "de".
    EXPECT_EQ(written()["default"], "de");
}

TEST_F(LanguageFileTest, NewCarriedLanguagesAreAppendedAndOldOnesKeepTheirPlace)
{
    carry(R"({"languages":{"fr":{},"en":{}}})");
    start();
    Json doc = written();
    // Changes the order and adds "zz", so that the result shows whose order wins: the writable
    // file's, with only the new "ja" put at the end.
    doc["languages"] = Json::parse(R"({"zz":{},"en":{},"fr":{}})");
    write_file(writable, doc.dump());

    carry(R"({"languages":{"ja":{},"fr":{},"en":{}}})");
    start();
    std::vector<std::string> codes;
    // Needs a name of its own: items() refers to the object it came from, and a temporary would be
    // gone before the loop body runs.
    const Json result = written();
    for (const auto& item : result["languages"].items()) {
        codes.push_back(item.key());
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"zz", "en", "fr", "ja"}));
}

TEST_F(LanguageFileTest, WritesCompactUtf8InMemberOrder)
{
    // The blanks around "note" are there to be dropped, while the Japanese text has to come out as
    // plain UTF-8 and the escapes as escapes.
    carry(R"({"languages":{"ja":{"gameLabel":"ゲーム","a\"b":"x\ny"}}, "note" : "kept"})");
    {
        ScopedEnv japanese("LANG", "ja_JP.UTF-8");
        start();
    }
    const std::string bytes = read_file(writable);
    // Starts with the carried texts in their order; the loop then adds the English filler, as
    // Japanese has no built-in table.
    std::string expected = R"({"languages":{"ja":{"gameLabel":"ゲーム","a\"b":"x\ny")";
    for (const BuiltinText& entry : FALLBACK_TEXTS.english()) {
        if (entry.key != "gameLabel") {
            // The built-in texts go in unescaped, so one with a quote or backslash would make this
            // string differ from the JSON that is written.
            expected += ",\"" + std::string(entry.key) + "\":\"" + std::string(entry.text) + "\"";
        }
    }
    // The default comes last because the carried file had none.
    expected += R"(}},"note":"kept","default":"ja"})";
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(fs::exists(writable.string() + ".tmp"));
    // No scratch file stays: only the file and the stamp of its merge.
    for (const auto& entry : fs::directory_iterator(writable.parent_path())) {
        EXPECT_TRUE(entry.path().filename() == "server.json" ||
                    entry.path().filename() == "server.json.stamp")
            << "left behind: " << entry.path();
    }
}

TEST_F(LanguageFileTest, AFileWithoutLanguagesGetsAnEmptyOne)
{
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the user's interface language comes before LANG, and a test cannot set it";
#endif
    carry(R"({"default":"en"})");
    auto [store, blocks] = start();
    // The default keeps its place and changes from "en" to the detected "es"; the missing member
    // is appended behind it.
    EXPECT_EQ(read_file(writable), R"({"default":"es","languages":{}})");
    // With no languages in the file the store still offers Spanish and English, although there are
    // no texts for them.
    EXPECT_EQ(store->available_languages(), (std::vector<std::string>{"es", "en"}));
    EXPECT_TRUE(store->texts_for("es").empty());
}

TEST_F(LanguageFileTest, BrokenFilesStopStartUp)
{
    struct Case {
        const char* name;
        std::string carried;
        std::optional<std::string> writable;  // nothing: first run
        const char* message_part;
    };
    // The sound counterpart, so that each case has just one broken file to blame.
    const std::string good = R"({"languages":{"en":{}}})";
    const std::vector<Case> cases = {
        {"carried not JSON", "{\"languages\":", std::nullopt, "not valid JSON"},
        {"carried with a byte-order mark", "\xEF\xBB\xBF" + good, std::nullopt, "byte-order mark"},
        {"carried not an object", "[1,2]", std::nullopt, "JSON object"},
        {"carried language not an object", R"({"languages":{"en":"x"}})", std::nullopt, "\"en\""},
        {"writable not JSON", good, "{broken", "not valid JSON"},
        {"writable with a byte-order mark", good, "\xEF\xBB\xBF" + good, "byte-order mark"},
        {"writable languages not an object", good, R"({"languages":[]})", "\"languages\""},
    };
    for (const Case& c : cases) {
        // Clears the copy and stamp an earlier case may have left, so each case starts from an
        // empty data folder.
        fs::remove_all(data_root);
        carry(c.carried);
        if (c.writable) {
            write_file(writable, *c.writable);
        }
        try {
            start();
            // Reached only when start() did not throw. The failure is recorded and the loop goes
            // on with the next case.
            ADD_FAILURE() << c.name << ": start-up went on";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << error.what();
        }
        // A failed start leaves the disk as it was: a broken copy keeps its bytes, and a first run
        // creates no copy.
        if (c.writable) {
            EXPECT_EQ(read_file(writable), *c.writable) << c.name << ": the broken copy was touched";
        } else {
            EXPECT_FALSE(fs::exists(writable)) << c.name;
        }
    }
}

TEST_F(LanguageFileTest, ABrokenWritableFileIsNamedWithTheWayBackAndKeptAsItIs)
{
    const std::string good = R"({"languages":{"en":{}}})";
    // The comma after "Game" makes this invalid JSON, and the last closing brace is missing too.
    const std::string broken = "{\"languages\":{\"en\":{\"gameLabel\":\"Game\",}}";
    carry(good);
    write_file(writable, broken);
    try {
        start();
        ADD_FAILURE() << "start-up went on";
    } catch (const std::exception& error) {
        const std::string text = error.what();
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The parser's own words follow the bracket and are not compared.
        EXPECT_EQ(text.rfind("The language file " + writable.string() +
                                 " is not valid JSON. Remove it and Brackenfold puts the shipped language "
                                 "file back at the next start. (",
                             0),
                  0u)
            << text;
    }
    EXPECT_EQ(read_file(writable), broken);

    // What the error promises: without the broken copy the carried one is used again.
    fs::remove(writable);
    EXPECT_NO_THROW(start());
    // The carried "en" is empty, so this key shows that the new copy was also filled from the
    // built-in texts.
    EXPECT_TRUE(written()["languages"]["en"].contains("gameLabel"));

    // Removing the carried file would not help, so its error says nothing of the sort.
    carry("{broken");
    try {
        start();
        ADD_FAILURE() << "start-up went on with a broken carried file";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).find("Remove it"), std::string::npos) << error.what();
    }
}

TEST_F(LanguageFileTest, MissingResourcesStopStartUp)
{
    EXPECT_THROW(start(), std::exception);  // no carried language file
    // Without a carried file no writable copy may appear, or the next start would find one with
    // nothing behind it.
    EXPECT_FALSE(fs::exists(writable));

    carry(R"({"languages":{"en":{}}})");
    fs::remove(resources / "serverp.html");
    EXPECT_THROW(start(), std::exception);
    // The language file is written before the privacy document is read.
    EXPECT_TRUE(fs::exists(writable));
}

TEST_F(LanguageFileTest, UndecodableBytesInThePrivacyDocumentAreReplaced)
{
    carry(R"({"languages":{"en":{}}})");
    write_file(resources / "serverp.html", "<p>caf\xE9 ok</p>");
    auto [store, blocks] = start();
    // 0xE9 opens a three-byte UTF-8 sequence, but a blank follows. That one byte becomes U+FFFD
    // and the text after it is kept.
    EXPECT_EQ(blocks, (PrivacyBlocks{{"p", "caf\uFFFD ok"}}));
}

TEST_F(LanguageFileTest, AStartThatChangesNothingLeavesTheFileAsItIs)
{
    carry(R"({"languages":{"en":{"gameLabel":"Game"},"es":{}}})");
    start();
    // An old time makes any rewrite show, however fast the two starts follow each other.
    fs::last_write_time(writable, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // As the disk keeps it (some systems keep coarser times than the clock gives).
    const auto old_time = fs::last_write_time(writable);
    const std::string bytes = read_file(writable);
#ifndef _WIN32
    // The inode number shows a replacement that time and bytes could hide: a new file renamed over
    // the old one has another number.
    struct stat before {};
    ASSERT_EQ(::stat(writable.c_str(), &before), 0);
#endif

    auto [store, blocks] = start();
    // Covers rewriting in place, which would keep the inode but set a new time.
    EXPECT_EQ(fs::last_write_time(writable), old_time);
    EXPECT_EQ(read_file(writable), bytes);
#ifndef _WIN32
    struct stat after {};
    ASSERT_EQ(::stat(writable.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a new file either
#endif
    // The store holds what the file holds.
    EXPECT_EQ(store->texts_for("en")["gameLabel"], "Game");
    EXPECT_EQ(store->text("en", "gameLabel"), "Game");
    // An unknown key and an unknown language both give an empty optional; text() does not fall
    // back to another language.
    EXPECT_EQ(store->text("en", "noSuchKey"), std::nullopt);
    EXPECT_EQ(store->text("xx", "gameLabel"), std::nullopt);

    // A start that brings something new writes the file again.
    carry(R"({"languages":{"en":{"gameLabel":"Game"},"es":{},"fr":{"gameLabel":"Jeu"}}})");
    start();
    EXPECT_NE(fs::last_write_time(writable), old_time);
    EXPECT_EQ(written()["languages"]["fr"]["gameLabel"], "Jeu");
}

TEST_F(LanguageFileTest, AStartAfterAnUnchangedMergeHoldsWhatAFullMergeHolds)
{
    carry(R"({"default":"fr","languages":{"fr":{"gameLabel":"Jeu"},"es":{},"en":{"zzExtra":"kept"}}})");
    start();
    // Sits next to the writable file and records the inputs of its last merge.
    const fs::path stamp = data_root / "config" / "server.json.stamp";
    ASSERT_TRUE(fs::exists(stamp));

    // Gathers the texts of each available language into one JSON value, so that two stores can be
    // compared in a single check.
    const auto texts = [](const LanguageStore& store) {
        Json all;
        for (const std::string& code : store.available_languages()) {
            all[code] = store.texts_for(code);
        }
        return all;
    };
    // With the stamp the start takes the writable copy as it is; without it, it merges again.
    const auto from_stamp = start().store;
    // Forces the full merge, whose result the quick start has to equal.
    fs::remove(stamp);
    const auto merged = start().store;
    EXPECT_EQ(texts(*from_stamp), texts(*merged));
    EXPECT_EQ(from_stamp->default_language(), merged->default_language());
    // The merge puts the stamp back, so the next start can be quick again.
    EXPECT_TRUE(fs::exists(stamp));

    // A shipped file of the same size but other texts (a new time) is merged in.
    carry(R"({"default":"fr","languages":{"fr":{"gameLabel":"Jou"},"es":{},"en":{"zzExtra":"kept"}}})");
    // "Jou" is as long as "Jeu", so the size of the file alone cannot reveal the change.
    EXPECT_EQ(start().store->text("fr", "gameLabel"), "Jou");

    // A stamp that names other inputs counts for nothing: an edit made since is merged away.
    write_file(stamp, "0000000000000000 0000000000000000 0000000000000000\n");
    Json doc = written();
    // This key is filler and not in the carried file. It comes back only through a full merge; had
    // the stamp been accepted, the copy would be used without it.
    doc["languages"]["fr"].erase("titleLabel");
    write_file(writable, doc.dump());
    EXPECT_EQ(start().store->text("fr", "titleLabel"), "Title");
    EXPECT_EQ(written()["languages"]["fr"]["titleLabel"], "Title");
}

}  // namespace
}  // namespace bkf
