/*
 * Checks how the folder for downloads is chosen, saved and loaded. The default is a downloads
 * folder in the install folder, or the one in the home folder when the first cannot be used or no
 * install folder is given. Saving normalises and creates the chosen folder before it writes the
 * settings file, and loading falls back to a given default when that file is missing or of no use.
 * Failures are produced by putting a file where a folder would have to be.
 */
#include "library/output_root.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_fixtures.h"
#include "test_links.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class OutputRootTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path writable = temp / "data";
    // Neither install nor home is created here; each test makes them as folders, blocks them with
    // files or leaves them out, and so picks the branch it needs.
    fs::path install = temp / "install";
    fs::path home = temp / "home";
};

TEST_F(OutputRootTest, DefaultRootIsDownloadsInAWritableInstallFolder)
{
    fs::create_directories(install);
    const fs::path root = _default_output_root(install, home);
    EXPECT_EQ(root, fs::canonical(install / "downloads"));
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_FALSE(fs::exists(home / "Downloads"));
}

TEST_F(OutputRootTest, DefaultRootFallsBackToTheHomeDownloadsFolder)
{
    // Nothing can be created below a file, so this blocks the install folder without any change of
    // permissions.
    write_file(install, "a file where the install folder should be");
    const fs::path root = _default_output_root(install, home);
    EXPECT_EQ(root, fs::canonical(home / "Downloads"));
}

TEST_F(OutputRootTest, WithoutAnInstallFolderToTryTheDefaultRootIsTheHomeDownloadsFolder)
{
    // An installed program passes no install folder: nothing is made beside it, nor in the
    // working folder (an empty folder joined with "downloads" would name one there).
    const fs::path working = temp / "working";
    fs::create_directories(working);
    // The member initialiser notes the old working folder before the constructor body changes it,
    // and the destructor goes back even when the call throws. The working folder must be left
    // before temp is removed, because Windows does not delete a folder that a process is working
    // in.
    struct InFolder {
        fs::path previous = fs::current_path();
        explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
        ~InFolder() { fs::current_path(previous); }
    };
    fs::path root;
    {
        const InFolder in_working(working);
        root = _default_output_root(fs::path(), home);
    }
    EXPECT_EQ(root, fs::canonical(home / "Downloads"));
    EXPECT_TRUE(fs::is_empty(working));
}

TEST_F(OutputRootTest, DefaultRootFailsWhenTheHomeDownloadsFolderCannotBeMade)
{
    write_file(install, "x");
    // With both places blocked there is nothing left to fall back to, and the message names the
    // home folder, the last one tried.
    write_file(home, "y");
    try {
        _default_output_root(install, home);
        ADD_FAILURE() << "expected OsError";
    } catch (const OsError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The output folder cannot be written: " + path_to_utf8(home / "Downloads"));
    }
}

TEST_F(OutputRootTest, LoadFallsBackToTheDefaultRootForMissingOrUnusableSettings)
{
    const fs::path fallback = temp / "default";
    write_file(temp / "blocker", "x");
    struct Case {
        const char* name;
        std::optional<std::string> content;
    };
    // The cases go from no file at all, through content without a usable path, to a well-formed
    // path below the file blocker, which cannot be created. None may throw; each ends at the
    // fallback.
    const Case cases[] = {
        {"no file", std::nullopt},
        {"broken file", std::string("{path")},
        {"not an object", std::string("[\"/x\"]")},
        {"no member", std::string("{}")},
        {"null member", std::string("{\"path\": null}")},
        {"blank member", std::string("{\"path\": \"   \"}")},
        {"uncreatable folder", "{\"path\": \"" + path_to_utf8(temp / "blocker" / "root") + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case must go first, since a case without content writes none
        // and would otherwise read the old one. Removing a file that is not there is no error.
        fs::remove(output_root_settings_path(writable));
        if (c.content) {
            write_file(output_root_settings_path(writable), *c.content);
        }
        EXPECT_EQ(load_output_root(writable, fallback), fallback);
    }
}

TEST_F(OutputRootTest, LoadReturnsTheSavedRootNormalisedAndCreated)
{
    fs::create_directories(temp / "real");
    BKF_FOLDER_LINK(temp / "real", temp / "link");
    // The stored path has spaces around it, goes through a link and steps into sub and back out,
    // although sub does not exist. Loading trims and resolves it to real/games and creates that
    // folder.
    write_file(output_root_settings_path(writable),
               "{\"path\": " +
                   nlohmann::json("  " + path_to_utf8(temp / "link" / "sub" / ".." / "games") + "  ").dump() +
                   "}");
    const fs::path root = load_output_root(writable, temp / "default");
    EXPECT_EQ(root, fs::canonical(temp / "real") / "games");
    EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(OutputRootTest, SaveWritesTheNormalisedPathInTheSettingsForm)
{
    const fs::path chosen = temp / "chosen" / "." / "root";
    const fs::path saved = save_output_root(writable, chosen);
    EXPECT_EQ(saved, fs::canonical(temp.path()) / "chosen" / "root");
    EXPECT_TRUE(fs::is_directory(saved));
    EXPECT_EQ(read_file(output_root_settings_path(writable)),
              "{\"path\": " + nlohmann::json(path_to_utf8(saved)).dump() + "}");
    // The saved text is already normalised, so loading it gives back the same path.
    EXPECT_EQ(load_output_root(writable, temp / "default"), saved);
}

TEST_F(OutputRootTest, SaveFailsWithASentenceAndThePathWhenTheFolderCannotBeUsed)
{
    write_file(temp / "blocker", "x");
    struct Case {
        fs::path chosen;
        const char* sentence;
        std::string expected_start;
    };
    // An empty sentence selects the built-in English one; in a sentence that is passed in, {path}
    // is replaced by the path.
    const Case cases[] = {
        {temp / "blocker" / "root", "", "The output folder cannot be written: "},  // built-in English
        {temp / "blocker", "", "The output folder cannot be written: "},           // a file, not a folder
        {temp / "blocker" / "root", "No se puede escribir en la carpeta de salida: {path}",
         "No se puede escribir en la carpeta de salida: "},
    };
    for (const Case& c : cases) {
        try {
            save_output_root(writable, c.chosen, c.sentence);
            ADD_FAILURE() << c.chosen << ": expected OsError";
        } catch (const OsError& error) {
            // The message shows the path as the caller gave it, which is the one the user would
            // recognise.
            EXPECT_EQ(std::string(error.what()), c.expected_start + path_to_utf8(c.chosen));
        }
    }
    // The folder is tried before anything is saved, so a refused choice leaves no settings file
    // behind.
    EXPECT_FALSE(fs::exists(output_root_settings_path(writable)));
}

TEST_F(OutputRootTest, HomeMarkIsExpanded)
{
#ifdef _WIN32
    GTEST_SKIP() << "the home folder on Windows is the profile's known folder, which a test cannot point "
                    "elsewhere, and the test leaves the user's profile alone";
#endif
    // HOME points into the temporary folder while this test runs, so the tilde expands to a place
    // the test may write to, and Games is created there.
    test::ScopedEnv home_env("HOME", path_to_utf8(home));
    const fs::path saved = save_output_root(writable, fs::path("~") / "Games");
    EXPECT_EQ(saved, fs::canonical(home / "Games"));
}

}  // namespace
}  // namespace bkf
