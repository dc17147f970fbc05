// The settings form: exact bytes on disk, what counts as absent, and saves that never lose the
// previous file.
#include "storage/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;

// Pins the exact text that settings are written as, which contents load as settings, and what a
// save does to the files around it. The form tests pass values through dump_settings_form and
// compare bytes with what Python writes. The disk tests save into a temporary folder, read the
// file back and list the folder, so that a stray temporary file shows up. One old file may stay
// behind on purpose: content that is not JSON is kept beside the new file with ".bad" added to its
// name.
struct DumpCase {
    const char* json;      // parsed with member order kept
    const char* expected;  // what Python's json.dumps(value, ensure_ascii=False) writes
};

class SettingsForm : public ::testing::TestWithParam<DumpCase> {};

TEST_P(SettingsForm, WritesTheSameBytesAsTheSharedForm)
{
    // Parsing into ordered_json keeps the members as written; the plain json type would sort them,
    // and {"z":1,"a":2} would come out with "a" first.
    EXPECT_EQ(dump_settings_form(ordered_json::parse(GetParam().json)), GetParam().expected);
}

// The integer row holds the largest unsigned and the smallest signed 64-bit value, which must not
// pass through a double. In the string rows, control characters below 0x20 stay escaped, while
// 0x7f, U+2028 and é are written raw, and a surrogate pair becomes one four-byte character.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsForm,
    ::testing::Values(DumpCase{R"({"username":"x"})", R"({"username": "x"})"}, DumpCase{"{}", "{}"},
                      DumpCase{R"({"name":"Straße ✓ 日本"})", R"({"name": "Straße ✓ 日本"})"},
                      DumpCase{R"({"z":1,"a":2})", R"({"z": 1, "a": 2})"},
                      DumpCase{R"({"a":{"b":[1,2]},"c":[],"d":{},"e":null,"f":true,"g":false})",
                               R"({"a": {"b": [1, 2]}, "c": [], "d": {}, "e": null, "f": true, "g": false})"},
                      DumpCase{R"({"i":[-5,18446744073709551615,-9223372036854775808]})",
                               R"({"i": [-5, 18446744073709551615, -9223372036854775808]})"},
                      DumpCase{"{\"s\":\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f\\u007f\\u2028\\u00e9\"}",
                               "{\"s\": \"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\u2028\u00e9\"}"},
                      DumpCase{"{\"emoji\\ud83d\\ude00\":\"\\ud83d\\ude00\"}",
                               "{\"emoji\U0001F600\": \"\U0001F600\"}"}));

TEST(SettingsFormFloats, MatchPythonsShortestRepr)
{
    // The values sit on both sides of the points where Python changes notation: 1e15 is written
    // out but 1e16 gets an exponent, and 0.0001 stays while 1e-5 becomes 1e-05. Whole numbers keep
    // ".0", and exponents have a sign and at least two digits. 12345678901234567 has no exact
    // double, so its neighbour ending in 568 appears.
    const ordered_json value = {0.0,           -0.0,
                                1.0,           1.5,
                                0.1,           1e15,
                                1e16,          1.5e-7,
                                0.0001,        1e-5,
                                123456789.123, 1e100,
                                2.5e-300,      12345678901234567.0,
                                1e22,          5e-324,
                                -2.5,          1.7976931348623157e308};
    EXPECT_EQ(dump_settings_form(value),
              "[0.0, -0.0, 1.0, 1.5, 0.1, 1000000000000000.0, 1e+16, 1.5e-07, 0.0001, 1e-05, 123456789.123, "
              "1e+100, 2.5e-300, 1.2345678901234568e+16, 1e+22, 5e-324, -2.5, 1.7976931348623157e+308]");
}

TEST(SettingsFormFloats, WritesNonFiniteValuesAsNullSoTheFileStaysJson)
{
    // JSON has no spelling for infinity or NaN. Python would write the bare words Infinity and
    // NaN, which strict parsers reject, so the form departs from it here.
    const ordered_json value = {{"a", std::numeric_limits<double>::infinity()},
                                {"b", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_EQ(dump_settings_form(value), R"({"a": null, "b": null})");
}

TEST(SettingsFormStrings, RepairsBrokenUtf8)
{
    // The byte 0xFF cannot occur in UTF-8. It alone is replaced by U+FFFD, and the letters on both
    // sides survive.
    const ordered_json value = {{"k", std::string("a\xFFz")}};
    EXPECT_EQ(dump_settings_form(value), "{\"k\": \"a\uFFFDz\"}");
}

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it has to be declared after it. The "config" folder does not exist until
    // a test or a save makes it.
    fs::path file = dir / "config" / "settings.json";
};

TEST_F(SettingsFile, SaveCreatesFoldersAndWritesOneLineWithoutLineBreak)
{
    save_settings_object(file, ordered_json{{"username", "Ünïcode"}, {"list", {1, 2}}});
    EXPECT_EQ(read_file(file), R"({"username": "Ünïcode", "list": [1, 2]})");
}

TEST_F(SettingsFile, LoadsWhatWasSavedWithMemberOrder)
{
    const ordered_json value = {{"zeta", "z"}, {"alpha", {{"nested", 1.5}}}, {"mid", nullptr}};
    save_settings_object(file, value);
    const auto loaded = load_settings_object(file);
    ASSERT_TRUE(loaded);
    // Comparing the texts makes the member order count, not just the values.
    EXPECT_EQ(loaded->dump(), value.dump());
}

struct AbsentCase {
    const char* name;
    std::string content;
};

class SettingsFileAbsent : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(SettingsFileAbsent, CountsAsNoSettings)
{
    TempDir dir;
    write_file(dir / "s.json", GetParam().content);
    // Text that does not parse and valid JSON that is no object give the same empty result,
    // without an exception.
    EXPECT_FALSE(load_settings_object(dir / "s.json"));
}

// The names become part of the test names, so they must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Contents, SettingsFileAbsent,
                         ::testing::Values(AbsentCase{"ByteOrderMark", "\xEF\xBB\xBF{\"username\": \"x\"}"},
                                           AbsentCase{"Array", "[\"x\"]"}, AbsentCase{"BareString", "\"x\""},
                                           AbsentCase{"Number", "5"}, AbsentCase{"Null", "null"},
                                           AbsentCase{"Invalid", "{\"username\": "}, AbsentCase{"Empty", ""},
                                           AbsentCase{"InvalidUtf8", "{\"u\": \"\xFF\"}"},
                                           AbsentCase{"TrailingText", "{} x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, MissingFileOrFolderInItsPlaceCountsAsNoSettings)
{
    EXPECT_FALSE(load_settings_object(file));
    // Now a folder bears the settings file's name, which must not be mistaken for a file or raise
    // an error.
    fs::create_directories(file);
    EXPECT_FALSE(load_settings_object(file));
}

// Files left in the folder besides the given ones (so no temporary file stays behind).
std::vector<std::string> folder_names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorting lets callers compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SettingsFile, SaveReplacesAWholeLongerFile)
{
    // The old file is over 500 bytes and the new one 8. Writing over it in place without cutting
    // it would leave the old tail behind.
    write_file(file, "{\"a\": \"" + std::string(500, 'x') + "\"}");
    save_settings_object(file, ordered_json{{"a", 1}});
    EXPECT_EQ(read_file(file), R"({"a": 1})");
    EXPECT_EQ(folder_names(file.parent_path()), std::vector<std::string>{"settings.json"});
}

// Lets writes fail with "File too large" past a few bytes, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Passing the limit also raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write return an error that the code under test can handle.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
        // limit again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Limit and handler belong to the whole process, so both must be put back or later tests would
    // fail to write.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }
    // A copy would restore the old state a second time, perhaps while another limit is in force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t old_handler_{};
};

TEST_F(SettingsFile, FailedWriteKeepsThePreviousFileWholeAndLeavesNoTemporaryFile)
{
    save_settings_object(file, ordered_json{{"username", "kept"}});
    const std::string before = read_file(file);
    try {
        // The first file is 20 bytes long, so the limit is 24, while the new text needs 216 and
        // breaks off partway. The limit ends with the try block, so the handler and the checks
        // below run without it.
        const FileSizeLimit limit(before.size() + 4);
        save_settings_object(file, ordered_json{{"username", std::string(200, 'n')}});
        FAIL() << "the save should have failed";
    } catch (const OsError& error) {
        EXPECT_NE(std::string(error.what()).find("settings.json"), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_file(file), before);
    ASSERT_TRUE(load_settings_object(file));
    EXPECT_EQ(folder_names(file.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, FailedReplaceLeavesNoTemporaryFile)
{
    // A folder in the file's place cannot be replaced by a file.
    fs::create_directories(file / "inner");
    // The new content can be written but not moved into place, so this covers the cleanup after
    // the last step, where the test above covers a failed write.
    EXPECT_THROW(save_settings_object(file, ordered_json{{"a", 1}}), OsError);
    EXPECT_EQ(folder_names(file.parent_path()), std::vector<std::string>{"settings.json"});
    EXPECT_TRUE(fs::is_directory(file / "inner"));
}

TEST_F(SettingsFile, SaveUnderAFileFailsWithAFileSystemError)
{
    write_file(dir / "blocker", "x");
    // The parent of the path is a plain file, so its folder cannot be made, and that error reaches
    // the caller as it is.
    EXPECT_THROW(save_settings_object(dir / "blocker" / "s.json", ordered_json::object()),
                 fs::filesystem_error);
}

struct ReplacedCase {
    const char* name;
    std::string content;
    bool kept;  // kept beside as NAME.bad
};

class SettingsFileReplaced : public ::testing::TestWithParam<ReplacedCase> {};

TEST_P(SettingsFileReplaced, AFileThatIsNotJsonIsKeptOnceAsBad)
{
    TempDir dir;
    const fs::path file = dir / "config" / "library_index.json";
    const fs::path bad = dir / "config" / "library_index.json.bad";
    write_file(file, GetParam().content);
    // The save goes through in each row, whatever the old file held.
    save_settings_object(file, ordered_json{{"games", ordered_json::object()}});
    EXPECT_EQ(read_file(file), R"({"games": {}})");
    ASSERT_EQ(fs::exists(bad), GetParam().kept);
    // The name is worked out from the path alone: it is the same in rows where no such file was
    // made.
    EXPECT_EQ(unreadable_settings_path(file), bad);
    if (GetParam().kept) {
        EXPECT_EQ(read_file(bad), GetParam().content);
    }
}

// What decides is whether the old text parses, not whether it would load. An array or null counts
// as no settings when loading, yet it is valid JSON and is not kept; a leading byte order mark or
// trailing text is enough to be kept.
INSTANTIATE_TEST_SUITE_P(
    Contents, SettingsFileReplaced,
    ::testing::Values(ReplacedCase{"Truncated", "{\"games\": {\"app:1\": {\"appId\": \"1\", ", true},
                      ReplacedCase{"Empty", "", true}, ReplacedCase{"TrailingText", "{} x", true},
                      ReplacedCase{"ByteOrderMark", "\xEF\xBB\xBF{\"games\": {}}", true},
                      ReplacedCase{"InvalidUtf8", "{\"u\": \"\xFF\"}", true},
                      ReplacedCase{"Object", "{\"games\": {\"app:1\": {}}}", false},
                      ReplacedCase{"Array", "[1, 2]", false}, ReplacedCase{"Null", "null", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, ANewerUnreadableFileReplacesAnOlderBadOne)
{
    const fs::path bad = unreadable_settings_path(file);
    // Only one unreadable file is kept, so the latest takes the place of this one.
    write_file(bad, "older");
    write_file(file, "{broken");
    save_settings_object(file, ordered_json{{"a", 1}});
    EXPECT_EQ(read_file(bad), "{broken");
    // The next save replaces a readable file and leaves the kept one alone.
    save_settings_object(file, ordered_json{{"a", 2}});
    EXPECT_EQ(read_file(bad), "{broken");
    EXPECT_EQ(read_file(file), R"({"a": 2})");
    EXPECT_EQ(folder_names(file.parent_path()),
              (std::vector<std::string>{"settings.json", "settings.json.bad"}));
}

TEST_F(SettingsFile, ASaveRemovesTheTemporaryFilesOfItsInterruptedEarlierWrites)
{
    write_file(file, R"({"a": 1})");
    const fs::path folder = file.parent_path();
    // Both have a leading dot, the full file name and ".tmp-" followed by hex digits, of whatever
    // length.
    for (const char* leftover : {".settings.json.tmp-1f2e3d4c5b6a7980", ".settings.json.tmp-ab"}) {
        write_file(folder / leftover, "{\"a\"");
    }
    // Not the temporary files of this file's writes.
    const std::vector<std::string> others = {".other.json.tmp-12", ".settings.json.bak.tmp-12",
                                             ".settings.json.tmp-notes", "settings.json.tmp-12"};
    // Each name misses in one way: another file, the file settings.json.bak, a suffix that is not
    // hex, and no leading dot.
    for (const std::string& other : others) {
        write_file(folder / other, "x");
    }
    save_settings_object(file, ordered_json{{"a", 2}});
    std::vector<std::string> expected = others;
    expected.push_back("settings.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(folder), expected);
    EXPECT_EQ(read_file(file), R"({"a": 2})");
    // The answer is the file a temporary name belongs to, found by dropping the dot and the
    // suffix. The ".bak" name is a proper temporary name but leads to a different file, so the
    // save above left it alone.
    EXPECT_EQ(atomic_write_scratch_target(".settings.json.tmp-ab"), "settings.json");
    EXPECT_EQ(atomic_write_scratch_target(".settings.json.bak.tmp-12"), "settings.json.bak");
    EXPECT_EQ(atomic_write_scratch_target(".settings.json.tmp-notes"), "");
}

TEST_F(SettingsFile, AtomicWriteNeedsNoSettingsForm)
{
    fs::create_directories(file.parent_path());
    // The length is given because the text holds a zero byte, where a plain literal would end
    // after "raw": 3 letters, the zero, 5 letters and the line break make 10.
    write_file_atomic(file, std::string("raw\0bytes\n", 10));
    EXPECT_EQ(read_file(file), std::string("raw\0bytes\n", 10));
}

}  // namespace
}  // namespace bkf
