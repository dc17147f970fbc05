/*
 * Runs the real folder opener with a PATH the test controls. One case puts a script named
 * `xdg-open` there and reads back the arguments it was given; the other leaves no program to find
 * and expects OsError.
 */
#include "platform/folder_opener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(SystemFolderOpener, PassesThePathAsOneArgumentWithoutAShell)
{
    TempDir temp;
    const fs::path bin = temp / "bin";
    const fs::path record = temp / "record.txt";
    // A stand-in xdg-open that writes each argument on its own line.
    write_file(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     record.string() + ".tmp\"\n/bin/mv \"" + record.string() + ".tmp\" \"" +
                                     record.string() + "\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // PATH now holds this one directory only, which is why the script calls `/bin/mv` by its full
    // path.
    test::ScopedEnv path_env("PATH", bin.string());

    const fs::path folder = temp / "Game $(touch pwned) & 'quoted' ; x";
    fs::create_directories(folder);
    system_folder_opener()(folder);
    // The script renames a finished temporary file into place, so once the record exists it is
    // complete.
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(record); }));
    // One line means one argument: a name split at its spaces would fill several.
    EXPECT_EQ(read_file(record), folder.string() + "\n");
    EXPECT_FALSE(fs::exists(temp / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(SystemFolderOpener, FailsWhenTheFileManagerCannotBeStarted)
{
    TempDir temp;
    test::ScopedEnv path_env("PATH", (temp / "empty").string());
    EXPECT_THROW(platform::open_folder_in_file_manager(temp.path()), OsError);
}

}  // namespace
}  // namespace bkf
