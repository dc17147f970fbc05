// Finding the program's folders in both modes, the write probe and the Steam account file.
#include "storage/app_folders.h"

#include <gtest/gtest.h>

#include "storage/settings_file.h"
#include "test_fixtures.h"
#include "test_links.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::SandboxTest;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Brings an expected path into the form the layout has, with links and dots resolved, so the
// comparison also holds where the temporary folder is itself reached through a link. The weak form
// is needed because some of the paths need not exist, and `fs::canonical` would fail on those.
fs::path resolved(const fs::path& path)
{
    return fs::weakly_canonical(path);
}

class AppLayoutTest : public SandboxTest {};

TEST_F(AppLayoutTest, ResourcesBesideTheExecutableMeanPackagedMode)
{
    const fs::path bin = sandbox / "dist";
    fs::create_directories(bin / "resources");
    // No file of that name is made: the folder around the given path decides, not the program
    // itself.
    const AppLayout layout = detect_app_layout(bin / "brackenfold");
    EXPECT_TRUE(layout.frozen);
    EXPECT_EQ(layout.resource_root, resolved(bin / "resources"));
    EXPECT_EQ(layout.install_dir, resolved(bin));
}

TEST_F(AppLayoutTest, ResourcesBesideTheExecutableAreNotAnInstallation)
{
    fs::create_directories(sandbox / "dist" / "resources");
    // The same folders count as packaged in the test above, so `frozen` and `installed` are
    // separate answers: `installed` needs the share folder of the next test.
    EXPECT_FALSE(detect_app_layout(sandbox / "dist" / "brackenfold").installed);
}

TEST_F(AppLayoutTest, BothInstalledProgramsFindTheInstallationsShareFolder)
{
    // `bin/brackenfold` and the window program it hands over to in `libexec/brackenfold/`.
    const fs::path usr = sandbox / "usr";
    // One share folder has to be found from two depths: one level up from `usr/bin`, two levels up
    // from `usr/libexec/brackenfold`.
    fs::create_directories(usr / "share" / "brackenfold");
    for (const fs::path& folder : {usr / "bin", usr / "libexec" / "brackenfold"}) {
        fs::create_directories(folder);
        const AppLayout layout = detect_app_layout(folder / "brackenfold");
        EXPECT_TRUE(layout.frozen) << folder;
        EXPECT_TRUE(layout.installed) << folder;
        EXPECT_EQ(layout.resource_root, resolved(usr / "share" / "brackenfold")) << folder;
        // Unlike the resources, the install folder follows the program, so it differs between the
        // two passes.
        EXPECT_EQ(layout.install_dir, resolved(folder)) << folder;
    }
}

TEST_F(AppLayoutTest, LinkToTheExecutableIsResolvedBeforeLookingForResources)
{
#ifdef _WIN32
    GTEST_SKIP() << "a link to the program is a POSIX install's layout (bin/brackenfold); on Windows the "
                    "program is found at the path GetModuleFileNameW names";
#endif
    fs::create_directories(sandbox / "dist" / "resources");
    // The link needs a real file to lead to, or it could not be resolved.
    write_file(sandbox / "dist" / "brackenfold", "");
    fs::create_directories(sandbox / "bin");
    BKF_FILE_LINK(sandbox / "dist" / "brackenfold", sandbox / "bin" / "brackenfold");
    // There is no `resources` folder beside the link in `sandbox/bin`. If the link were not
    // followed first, the program would be taken for one run from the source tree.
    const AppLayout layout = detect_app_layout(sandbox / "bin" / "brackenfold");
    EXPECT_TRUE(layout.frozen);
    EXPECT_EQ(layout.install_dir, resolved(sandbox / "dist"));
}

TEST_F(AppLayoutTest, WithoutResourcesBesideItTheSourceTreeServes)
{
    fs::create_directories(sandbox / "build");
    // The empty path has to give the same layout as a program without resources beside it, and no
    // error.
    for (const fs::path& exe : {sandbox / "build" / "test_program", fs::path()}) {
        const AppLayout layout = detect_app_layout(exe);
        EXPECT_FALSE(layout.frozen);
        EXPECT_FALSE(layout.installed);
        // These paths come from the source folder set at build time, so they do not depend on
        // where the program lies.
        EXPECT_EQ(layout.resource_root, resolved(fs::path(BKF_TEST_SOURCE_DIR) / "resources"));
        EXPECT_EQ(layout.install_dir, resolved(fs::path(BKF_TEST_SOURCE_DIR) / "bkf_core"));
    }
}

TEST_F(AppLayoutTest, TestProgramRunsInDevelopmentMode)
{
    // Called without a path, these functions answer for the running test program itself.
    EXPECT_FALSE(is_frozen());
    EXPECT_EQ(install_dir(), resolved(fs::path(BKF_TEST_SOURCE_DIR) / "bkf_core"));
}

class PerUserFolder : public SandboxTest {};

TEST_F(PerUserFolder, LiesInLocalAppDataWhenSet)
{
    // The test sets no variable of its own; it relies on `SandboxTest` having pointed LOCALAPPDATA
    // at `sandbox/localappdata`.
    EXPECT_EQ(per_user_root(), sandbox / "localappdata" / "Brackenfold");
}

TEST_F(PerUserFolder, FallsBackToTheXdgDataFolderThenTheHomeFolder)
{
#ifdef _WIN32
    GTEST_SKIP() << "without LOCALAPPDATA, Windows keeps the per-user folder in the profile known folder, "
                    "which a test cannot point elsewhere; XDG_DATA_HOME and HOME are not asked there";
#endif
    // Stays unset to the end of the test, since the fallbacks are not reached while LOCALAPPDATA
    // gives a folder.
    const ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
    {
        const ScopedEnv xdg("XDG_DATA_HOME", (sandbox / "xdg").string());
        EXPECT_EQ(per_user_root(), sandbox / "xdg" / "Brackenfold");
    }
    const ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    const ScopedEnv home("HOME", (sandbox / "home").string());
    // XDG_DATA_HOME already names a data folder and gets just the program's name added, while HOME
    // needs `.local/share` in between.
    EXPECT_EQ(per_user_root(), sandbox / "home" / ".local" / "share" / "Brackenfold");
}

TEST_F(PerUserFolder, RuntimeFolderIsCreatedInsideIt)
{
    const fs::path runtime = internal_root();
    EXPECT_EQ(runtime, sandbox / "localappdata" / "Brackenfold" / "runtime");
    // Asking for the path also makes the folder, so callers can write into it at once.
    EXPECT_TRUE(fs::is_directory(runtime));
}

class DataRoot : public SandboxTest {};

TEST_F(DataRoot, PackagedModeUsesThePerUserFolderEvenWithAWritableInstallFolder)
{
    // The values are, in order, `frozen`, `resource_root`, `install_dir` and `installed`.
    const AppLayout layout{true, sandbox / "dist" / "resources", sandbox / "dist", false};
    // The install folder exists and can be written, so the per-user folder is chosen because of
    // the mode and not as a fallback.
    fs::create_directories(layout.install_dir);
    const fs::path root = app_data_root(layout);
    EXPECT_EQ(root, sandbox / "localappdata" / "Brackenfold");
    EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(DataRoot, DevelopmentModeUsesAWritableInstallFolder)
{
    const AppLayout layout{false, sandbox / "src" / "resources", sandbox / "src" / "bkf_core", false};
    // The install folder does not exist yet; one that can be created counts as writable.
    EXPECT_EQ(app_data_root(layout), layout.install_dir);
    // The per-user folder must not be made as a side effect when it is not the one chosen.
    EXPECT_FALSE(fs::exists(sandbox / "localappdata" / "Brackenfold"));
}

TEST_F(DataRoot, DevelopmentModeFallsBackToThePerUserFolderWhenTheInstallFolderIsNotWritable)
{
    // A plain file in the parent's place stops the folder from being created whatever rights the
    // test runs with; permission bits would not stop root.
    write_file(sandbox / "blocker", "a file where a folder would be");
    const AppLayout layout{false, sandbox / "src" / "resources", sandbox / "blocker" / "bkf_core", false};
    EXPECT_EQ(app_data_root(layout), sandbox / "localappdata" / "Brackenfold");
}

TEST_F(DataRoot, FolderThatCannotBeCreatedIsAnError)
{
    // The per-user folder is the last choice, so when it cannot be made there is nothing to fall
    // back to and the error goes to the caller.
    write_file(sandbox / "localappdata", "a file where the folder would be");
    const AppLayout layout{true, sandbox / "r", sandbox / "i", false};
    EXPECT_THROW(app_data_root(layout), fs::filesystem_error);
    EXPECT_THROW(internal_root(), fs::filesystem_error);
}

class WriteProbe : public SandboxTest {};

TEST_F(WriteProbe, CreatesTheFolderAndLeavesNoProbeFile)
{
    // Neither `a` nor `b` exists, so the probe has to make the parents too.
    const fs::path folder = sandbox / "a" / "b";
    EXPECT_TRUE(can_write_to(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder / ".write_test"));
}

TEST_F(WriteProbe, ReplacesAnOldProbeFile)
{
    write_file(sandbox / "out" / ".write_test", "left over from an earlier run");
    // A probe file that is already there must not make the answer false, and it is gone afterwards
    // like a new one.
    EXPECT_TRUE(can_write_to(sandbox / "out"));
    EXPECT_FALSE(fs::exists(sandbox / "out" / ".write_test"));
}

TEST_F(WriteProbe, NeverWritesThroughALinkLeftUnderTheProbeName)
{
    write_file(sandbox / "elsewhere.txt", "precious");
    fs::create_directories(sandbox / "out");
    BKF_FILE_LINK(sandbox / "elsewhere.txt", sandbox / "out" / ".write_test");
    // The answer is still true: a link under the probe's name is no obstacle, but opening it for
    // writing would empty the file it leads to, which the next check would show.
    EXPECT_TRUE(can_write_to(sandbox / "out"));
    EXPECT_EQ(read_file(sandbox / "elsewhere.txt"), "precious");
}

TEST_F(WriteProbe, AnswersFalseInsteadOfFailing)
{
    write_file(sandbox / "file", "x");
    EXPECT_FALSE(can_write_to(sandbox / "file"));
    // Here the parent is a file, so creating the folder fails; that has to end in false as well
    // and not in an exception.
    EXPECT_FALSE(can_write_to(sandbox / "file" / "sub"));
    // A folder in the probe's place cannot be written; the folder made for the probe stays.
    fs::create_directories(sandbox / "made" / ".write_test" / "inner");
    // `inner` keeps the folder in the probe's place from being empty. An empty one could be
    // deleted with a plain `fs::remove`, and the probe might then succeed.
    EXPECT_FALSE(can_write_to(sandbox / "made"));
    EXPECT_TRUE(fs::is_directory(sandbox / "made"));
}

class SteamAccountFile : public SandboxTest {
protected:
    // Not created here, so a test that saves also shows that the missing folders are made on the
    // way.
    fs::path root = sandbox / "data";
};

TEST_F(SteamAccountFile, LivesInTheConfigFolder)
{
    EXPECT_EQ(config_dir(root), root / "config");
    EXPECT_EQ(steam_account_settings_path(root), root / "config" / "steam_account.json");
    EXPECT_EQ(settings_file_path(root, "output_path.json"), root / "config" / "output_path.json");
}

TEST_F(SteamAccountFile, SavesTheTrimmedNameInTheSettingsForm)
{
    const SteamAccount saved = save_steam_account(root, " \t gaben\u00A0\n");
    EXPECT_EQ(saved.username, "gaben");
    // The text is compared as a whole, so a change in spacing or an added member fails here too.
    EXPECT_EQ(read_file(steam_account_settings_path(root)), R"({"username": "gaben"})");
    EXPECT_EQ(load_steam_account(root).username, "gaben");
}

TEST_F(SteamAccountFile, LoadTrimsAHandEditedName)
{
    // Loading has to trim by itself, because this text never went through saving. The member it
    // does not know is ignored.
    write_file(steam_account_settings_path(root), R"({"username": "  spaced  ", "other": 1})");
    EXPECT_EQ(load_steam_account(root).username, "spaced");
}

struct AccountCase {
    // Becomes part of the test's name, so it may hold only letters and digits and must differ from
    // case to case.
    const char* name;
    const char* content;
    const char* expected;
};

// `SteamAccountFile` already is a GoogleTest fixture, so only the parameter interface is added;
// `TestWithParam` would bring in a second `Test` base.
class SteamAccountContent : public SteamAccountFile, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(SteamAccountContent, GivesTheNameOrNothing)
{
    write_file(steam_account_settings_path(root), GetParam().content);
    EXPECT_EQ(load_steam_account(root).username, GetParam().expected);
}

// Content that cannot be used gives an empty name and no exception, and that includes valid JSON
// behind a byte order mark. A number is the exception: 12345 is taken as the text `12345`.
INSTANTIATE_TEST_SUITE_P(
    Files, SteamAccountContent,
    ::testing::Values(AccountCase{"Array", R"(["gaben"])", ""}, AccountCase{"BareString", R"("gaben")", ""},
                      AccountCase{"Invalid", "username=gaben", ""},
                      AccountCase{"ByteOrderMark", "\xEF\xBB\xBF{\"username\": \"gaben\"}", ""},
                      AccountCase{"NoMember", R"({"user": "gaben"})", ""},
                      AccountCase{"NullMember", R"({"username": null})", ""},
                      AccountCase{"EmptyMember", R"({"username": ""})", ""},
                      AccountCase{"NumberMember", R"({"username": 12345})", "12345"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SteamAccountFile, MissingFileGivesNoName)
{
    // Not even the data folder exists at this point.
    EXPECT_EQ(load_steam_account(root).username, "");
}

TEST_F(SteamAccountFile, ClearDeletesTheFileAndAMissingFileIsNoError)
{
    save_steam_account(root, "gaben");
    clear_steam_account(root);
    EXPECT_FALSE(fs::exists(steam_account_settings_path(root)));
    EXPECT_NO_THROW(clear_steam_account(root));
    // Here the folders are missing too, not just the file, and clearing still has nothing to
    // complain about.
    EXPECT_NO_THROW(clear_steam_account(sandbox / "never-made"));
}

TEST_F(SteamAccountFile, SaveErrorsReachTheCaller)
{
    // With a file where `config` belongs, the folder cannot be made. Saving reports that, unlike
    // loading, which answers unusable content with an empty name, so a lost save does not go
    // unnoticed.
    write_file(root / "config", "a file where the folder would be");
    EXPECT_THROW(save_steam_account(root, "gaben"), fs::filesystem_error);
}

}  // namespace
}  // namespace bkf
