// Names that Steam's users and SteamCMD can give: titles, game names and file names with "..",
// slashes, device names, 10,000 characters, control characters, right-to-left marks, and file
// names that are not UTF-8. Every download stays inside its output root, and nothing crashes.
#include <set>

#include "pipeline_fixture.h"
#include "text/path_text.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string LONG_TEXT(10000, 'L');
// The NUL is appended as a char because a literal converted to std::string ends at its first NUL.
// The space after \x7f ends the hex escape, which would otherwise take in the "de" of "del".
const std::string CONTROLS = std::string("bell\a new\nline\ttab ") + '\0' + "nul\x7f del";
// A right-to-left override and a right-to-left mark: a display that obeys them shows "gpj.exe" as
// "exe.jpg".
const std::string RIGHT_TO_LEFT = "\u202e\u200fgpj.exe";

struct HostileCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::string id;
    json item;  // the catalog entry
};

// The app id picks the game name from the apps in SetUp: 4000 has an ordinary one, so the title
// alone is hostile, while 4301 to 4306 pair a hostile game name with the title "Plain".
json plain_item(std::uint64_t app, const std::string& title)
{
    return {{"app_id", app},
            {"title", title},
            {"size", 2000},
            {"steamcmd", {{"outcome", "success"}, {"files", 1}}}};
}

// SteamCMD is set to fail for these items, so a completed download has to come from the direct
// entry, whose name can differ from the one in "filename".
json direct_item(const std::string& file_name, const std::string& served_as)
{
    return {{"app_id", 4000},
            {"title", "Direct"},
            {"size", 3000},
            {"filename", file_name},
            {"direct", {{"name", served_as}}},
            {"steamcmd", {{"outcome", "failure"}}}};
}

// Here "files" lists paths and sizes where plain_item gives a count; the sizes must add up to the
// item's size, as 5 files of 1000 make 5000.
json files_item(const json& files)
{
    return {{"app_id", 4000},
            {"title", "Files"},
            {"size", 5000},
            {"steamcmd", {{"outcome", "success"}, {"files", files}}}};
}

// The ids must differ, since SetUp files the items under them and a repeated id would replace the
// earlier entry.
const HostileCase CASES[] = {
    {"TitleDotDot", "6001", plain_item(4000, "..")},
    {"TitleClimbingOut", "6002", plain_item(4000, "../../../escape")},
    {"TitleAbsolutePath", "6003", plain_item(4000, "/etc/passwd")},
    {"TitleWindowsSeparators", "6004", plain_item(4000, "..\\..\\C:\\Windows")},
    {"TitleDeviceName", "6005", plain_item(4000, "CON")},
    {"TitleDeviceNameWithExtension", "6006", plain_item(4000, "NUL.txt")},
    {"TitleTenThousandCharacters", "6007", plain_item(4000, LONG_TEXT)},
    {"TitleControlCharacters", "6008", plain_item(4000, CONTROLS)},
    {"TitleRightToLeftMarks", "6009", plain_item(4000, RIGHT_TO_LEFT)},
    {"GameNameDotDot", "6011", plain_item(4301, "Plain")},
    {"GameNameClimbingOut", "6012", plain_item(4302, "Plain")},
    {"GameNameDeviceName", "6013", plain_item(4303, "Plain")},
    {"GameNameWithSlashes", "6014", plain_item(4304, "Plain")},
    {"GameNameTenThousandCharacters", "6015", plain_item(4305, "Plain")},
    {"GameNameControlsAndRightToLeft", "6016", plain_item(4306, "Plain")},
    {"DirectFileNameClimbingOut", "6021", direct_item("../../evil6021.zip", "evil6021.zip")},
    {"DirectFileNameWindowsClimb", "6022", direct_item("..\\..\\CON", "con6022")},
    {"DirectFileNameDevice", "6023", direct_item("NUL.txt", "nul6023.txt")},
    {"DirectFileNameOnlyInTheAddress", "6024", direct_item("", "../up6024.zip")},
    {"DirectFileNameDotDot", "6025", direct_item("..", "dots6025")},
    {"SteamCmdFileNames", "6031",
     files_item(json::array({{{"path", "CON"}, {"size", 1000}},
                             {{"path", "NUL.txt"}, {"size", 1000}},
                             {{"path", "sub/" + RIGHT_TO_LEFT}, {"size", 1000}},
                             {{"path", "new\nline\ttab"}, {"size", 1000}},
                             {{"path", "sub/" + std::string(200, 'n')}, {"size", 1000}}}))},
};

// GoogleTest finds this by the argument's namespace; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileNames : public PipelineTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override
    {
        // Runs first, so that the simulator and the variables set below are the last ones set and
        // stay in force.
        PipelineTest::SetUp();
        json catalog;
        // The name of 4304 holds all nine printable characters that Windows forbids in file names.
        catalog["apps"] = {{"4000", {{"name", "Integration Game"}}},
                           {"4301", {{"name", ".."}}},
                           {"4302", {{"name", "../../up"}}},
                           {"4303", {{"name", "CON"}}},
                           {"4304", {{"name", "a/b\\c:d*e?f\"g<h>i|j"}}},
                           {"4305", {{"name", LONG_TEXT}}},
                           {"4306", {{"name", CONTROLS + RIGHT_TO_LEFT}}}};
        catalog["items"] = json::object();
        for (const HostileCase& c : CASES) {
            catalog["items"][c.id] = c.item;
        }
        // Written before the test lists the sandbox, so it counts as one of the sandbox's own
        // entries.
        const fs::path file = sandbox / "hostile-catalog.json";
        // dump() throws on text that is not UTF-8, so a catalog can't carry such names; the last
        // test makes them with a script instead.
        write_file(file, catalog.dump());
        // The simulator and the fake SteamCMD play this catalog instead.
        sim = std::make_unique<sim::SimProcess>(file.string());
        for (const char* name : {"BKF_STEAM_API_URL", "BKF_STORE_API_URL", "BKF_COMMUNITY_URL"}) {
            test::set_env(name, sim->base_url());
        }
        test::set_env("BKF_SIM_CATALOG", file.string());
    }

    // The sandbox's own entries: anything else was written outside the folders given to the program.
    std::set<std::string> sandbox_entries() const
    {
        // Only the top level is read, so what a download adds inside the output folder changes
        // nothing here.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(sandbox.path())) {
            names.insert(path_to_utf8(entry.path().filename()));
        }
        return names;
    }
};

TEST_P(HostileNames, StayInsideTheOutputRoot)
{
    const HostileCase& c = GetParam();
    std::set<std::string> before = sandbox_entries();
    // The record and the output may not exist yet. Inserting a name already in the set does
    // nothing, so the comparison at the end holds either way.
    before.insert(path_to_utf8(record.filename()));
    before.insert(path_to_utf8(output.filename()));
    const auto snapshot = download(c.id);
    std::string shown;
    EXPECT_NO_THROW(shown = snapshot.dump()) << "the snapshot is not UTF-8";
    // The text is cut because a title or game name of 10,000 characters would flood the message.
    ASSERT_EQ(snapshot["state"], "completed") << shown.substr(0, 2000);

    const fs::path item = path_from_utf8(snapshot["downloadPath"].get<std::string>());
    const fs::path inside = item.lexically_relative(output);
    const std::vector<fs::path> parts(inside.begin(), inside.end());
    ASSERT_EQ(parts.size(), 2u) << item;  // game folder / item folder, nothing more, nothing less
    // The count alone would let a climb through: "/up" relative to "/out" is "../up", which also
    // has two parts.
    for (const fs::path& part : parts) {
        EXPECT_NE(part, "..");
        EXPECT_NE(part, ".");
        // Counted in UTF-8 bytes, not characters; the 10,000-character names pass only if they
        // were shortened.
        EXPECT_LE(path_to_utf8(part).size(), 400u);
    }
    EXPECT_TRUE(fs::is_directory(item));
    // The checks above compare path text only; canonical() resolves links, so the next one tests
    // where the folder really is.
    const fs::path real_item = fs::canonical(item);
    EXPECT_FALSE(path_to_utf8(real_item.lexically_relative(fs::canonical(output))).starts_with(".."));
    // With exceptions off, a marker that is not valid JSON gives a discarded value and fails the
    // expectation instead of throwing.
    EXPECT_FALSE(json::parse(read_file(item / ".bkf-item.json"), nullptr, false).is_discarded());

    std::size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(item); it != fs::recursive_directory_iterator(); ++it) {
        EXPECT_TRUE(path_to_utf8(fs::canonical(it->path())).starts_with(path_to_utf8(real_item)))
            << path_to_utf8(it->path());
        files += it->is_regular_file() ? 1 : 0;
    }
    EXPECT_GE(files, 2u);  // the download and its marker

    EXPECT_EQ(sandbox_entries(), before);
    std::vector<GameEntry> entries;
    EXPECT_NO_THROW(entries = manager->list_game_entries());
    EXPECT_EQ(entries.size(), 1u);
}

// The lambda names each test after its case instead of its index, as in
// Names/HostileNames.StayInsideTheOutputRoot/TitleDotDot.
INSTANTIATE_TEST_SUITE_P(Names, HostileNames, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// File names that are not UTF-8, written by SteamCMD: the item is filed, listed and shown, and the
// files are kept byte for byte.
TEST_F(PipelineTest, FileNamesThatAreNotUtf8AreKeptAndListed)
{
    SKIP_WITHOUT_SH_STAND_IN();
    // The doubled backslashes leave the octal escapes to the shell's printf, which writes the raw
    // bytes. Byte 377 never occurs in UTF-8, and 303 opens a two-byte sequence that the "." after
    // it breaks. "data" and "more" make the 8 bytes reported.
    use_stand_in(
        "content=\"$(dirname \"$0\")/steamapps/workshop/content/$4/$5\"\n"
        "folder=\"$content/$(printf '\\377dir')\"\n"
        "mkdir -p \"$folder\"\n"
        "printf data > \"$content/$(printf 'bad\\377\\376name.bin')\"\n"
        "printf more > \"$folder/$(printf 'half\\303.txt')\"\n"
        "echo \"Success. Downloaded item $5 to \\\"$content/\\377\\\" (8 bytes)\"\n");
    for (int run = 0; run < 2; ++run) {  // into the empty item folder, then over the earlier copy
        SCOPED_TRACE(run);
        const auto snapshot = download("5001");
        std::string shown;
        EXPECT_NO_THROW(shown = snapshot.dump());
        ASSERT_EQ(snapshot["state"], "completed") << shown;
        const fs::path item = item_folder("5001", "Green Hills");
        EXPECT_EQ(read_file(item / "bad\377\376name.bin"), "data");
        EXPECT_EQ(read_file(item / "\377dir" / "half\303.txt"), "more");
        std::vector<GameEntry> entries;
        EXPECT_NO_THROW(entries = manager->list_game_entries());
        ASSERT_EQ(entries.size(), 1u);
        // Still one after the second run: the item is filed over its earlier copy, not beside it.
        EXPECT_EQ(entries[0].items, 1);
    }
}

}  // namespace
}  // namespace bkf::test
