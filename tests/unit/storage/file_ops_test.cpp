// File-system operations with real links: removal never reaches through a link, junctions replace
// what was there, copies replace their target, sizes count what arrived.
#include "storage/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Runs removal, junctions, tree copies and size counting on real files and links in a temporary
// folder, then looks at what the disk holds. Where data behind a link is at stake, make_precious
// builds a small tree, the test links to it, and expect_precious_intact shows afterwards that the
// operation did not reach through. Refusals of a copy arrive as OsError, while a missing source or
// a parent folder that cannot be made arrives as fs::filesystem_error.
class FileOps : public ::testing::Test {
protected:
    TempDir dir;

    // A folder outside the tree under test whose files must survive.
    fs::path make_precious()
    {
        const fs::path precious = dir / "precious";
        // The contents are 3 and 4 bytes long; the size tests rely on the total of 7.
        write_file(precious / "a.txt", "aaa");
        write_file(precious / "deep" / "b.txt", "bbbb");
        return precious;
    }
    void expect_precious_intact(const fs::path& precious)
    {
        // One file at the top and one in a subfolder, so damage at either depth shows. Added files
        // would go unnoticed, which is why the tests for refused targets copy a file also named
        // a.txt: written through the link, it would change one that is compared here.
        EXPECT_EQ(read_file(precious / "a.txt"), "aaa");
        EXPECT_EQ(read_file(precious / "deep" / "b.txt"), "bbbb");
    }
};

TEST_F(FileOps, EntriesExistWithoutFollowingAFinalLink)
{
    write_file(dir / "file", "x");
    fs::create_directories(dir / "folder");
    // The target was never created. A check that follows links, such as fs::exists, would call
    // this entry missing.
    fs::create_directory_symlink(dir / "gone", dir / "dangling");
    EXPECT_TRUE(path_entry_exists(dir / "file"));
    EXPECT_TRUE(path_entry_exists(dir / "folder"));
    EXPECT_TRUE(path_entry_exists(dir / "dangling"));
    EXPECT_FALSE(path_entry_exists(dir / "missing"));
    // A missing path gives an empty result, not an exception.
    EXPECT_FALSE(windows_file_attributes(dir / "missing"));
}

TEST_F(FileOps, OnlyLinksAreReparsePoints)
{
    write_file(dir / "file", "x");
    fs::create_directories(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    fs::create_symlink(dir / "file", dir / "file-link");
    // Links to folders and links to files both count, whatever they lead to.
    EXPECT_TRUE(is_reparse_point(dir / "folder-link"));
    EXPECT_TRUE(is_reparse_point(dir / "file-link"));
    EXPECT_FALSE(is_reparse_point(dir / "file"));
    EXPECT_FALSE(is_reparse_point(dir / "folder"));
    // A path with nothing there is simply not a link; the question does not throw.
    EXPECT_FALSE(is_reparse_point(dir / "missing"));
}

TEST_F(FileOps, RemovingALinkToAFolderKeepsTheFolderContent)
{
    const fs::path precious = make_precious();
    fs::create_directory_symlink(precious, dir / "link");
    remove_path_safe(dir / "link");
    EXPECT_FALSE(path_entry_exists(dir / "link"));
    // Deleting the link and then emptying the folder it named would pass the check above, so the
    // content is checked as well.
    expect_precious_intact(precious);
}

TEST_F(FileOps, RemovingATreeWithLinksInsideKeepsWhatTheyPointTo)
{
    const fs::path precious = make_precious();
    write_file(dir / "tree" / "own.txt", "mine");
    fs::create_directories(dir / "tree" / "nested" / "deeper");
    // Links sit at several depths, lead to a folder, a file and nothing, and are mixed with real
    // entries. The walk therefore has to recognise a link at each level, not just at the path it
    // was given.
    fs::create_directory_symlink(precious, dir / "tree" / "top-link");
    fs::create_directory_symlink(precious, dir / "tree" / "nested" / "deeper" / "link");
    fs::create_symlink(precious / "a.txt", dir / "tree" / "nested" / "file-link");
    fs::create_directory_symlink(dir / "gone", dir / "tree" / "dangling");
    remove_path_safe(dir / "tree");
    EXPECT_FALSE(path_entry_exists(dir / "tree"));
    expect_precious_intact(precious);
}

TEST_F(FileOps, PathWithATrailingSeparatorIsStillRemovedAsTheLinkItself)
{
    // "link/" names what the link leads to for the system; removal must still take only the link.
    const fs::path precious = make_precious();
    fs::create_directory_symlink(precious, dir / "link");
    // Appending an empty path adds only the separator, giving "link/".
    remove_path_safe((dir / "link") / "");
    EXPECT_FALSE(path_entry_exists(dir / "link"));
    expect_precious_intact(precious);

    write_file(dir / "tree" / "own.txt", "mine");
    // Built as text so that both trailing slashes reach the function; here they follow a real
    // folder, which must go with its content.
    remove_path_safe(dir.path().string() + "/tree//");
    EXPECT_FALSE(path_entry_exists(dir / "tree"));
}

TEST_F(FileOps, LinkWhoseTargetHasGoneStillExistsAndIsRemoved)
{
    fs::create_directories(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "link");
    // The link is made while its target exists and dangles only from here on.
    fs::remove(dir / "target");
    // Fatal on purpose: if the link were not seen here, the check after the removal would prove
    // nothing.
    ASSERT_TRUE(path_entry_exists(dir / "link"));
    remove_path_safe(dir / "link");
    EXPECT_FALSE(path_entry_exists(dir / "link"));
}

TEST_F(FileOps, RemovesFilesFileLinksAndNothing)
{
    write_file(dir / "file", "x");
    fs::create_symlink(dir / "file", dir / "file-link");
    // The link goes first, so the file can still be read to show that it was not removed in its
    // place.
    remove_path_safe(dir / "file-link");
    EXPECT_FALSE(path_entry_exists(dir / "file-link"));
    EXPECT_EQ(read_file(dir / "file"), "x");
    remove_path_safe(dir / "file");
    EXPECT_FALSE(path_entry_exists(dir / "file"));
    // Nothing to remove is not an error, even when the parent folder is missing too.
    EXPECT_NO_THROW(remove_path_safe(dir / "missing"));
    EXPECT_NO_THROW(remove_path_safe(dir / "missing" / "deeper"));
}

TEST_F(FileOps, JunctionLeadsToItsTargetAndIsCreatedWithItsFolders)
{
    // Neither the link's parent folders nor the target exist yet; the call has to make both.
    const fs::path link = dir / "steam" / "content" / "4000" / "123";
    const fs::path target = dir / "out" / "Game" / "123 Title";
    create_directory_junction(link, target);
    EXPECT_TRUE(is_reparse_point(link));
    EXPECT_TRUE(fs::is_directory(target));
    // Being a link is not enough: a file written through it must turn up in the target.
    write_file(link / "through.txt", "written through the link");
    EXPECT_EQ(read_file(target / "through.txt"), "written through the link");
}

TEST_F(FileOps, NewJunctionReplacesAnOldOneAndTheOldTargetKeepsItsContent)
{
    const fs::path precious = make_precious();
    create_directory_junction(dir / "link", precious);
    // The old link has to be taken away as a link. Clearing it like a folder would empty the
    // precious tree.
    create_directory_junction(dir / "link", dir / "second");
    expect_precious_intact(precious);
    // Both sides are resolved, so a link somewhere in the temporary folder's own path cannot make
    // them differ.
    EXPECT_EQ(fs::canonical(dir / "link"), fs::canonical(dir / "second"));
}

TEST_F(FileOps, JunctionReplacesARealFolderWithItsContent)
{
    // Here a real folder with a file in it stands where the link should go.
    write_file(dir / "link" / "stale.txt", "old");
    create_directory_junction(dir / "link", dir / "target");
    EXPECT_TRUE(is_reparse_point(dir / "link"));
    // The old content is dropped, not carried over into the new target.
    EXPECT_FALSE(fs::exists(dir / "target" / "stale.txt"));
}

TEST_F(FileOps, JunctionToARelativeTargetStillLeadsThere)
{
    // The working directory belongs to the whole process, so it is put back on both the normal and
    // the throwing path; otherwise later tests would run inside a folder that is about to vanish.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    try {
        // A link's relative text is read from the link's own folder. Stored unchanged, "targets/t"
        // would lead to links/targets/t, so the target has to be resolved against the working
        // directory.
        create_directory_junction(fs::path("links") / "l", fs::path("targets") / "t");
    } catch (...) {
        fs::current_path(old_cwd);
        throw;
    }
    fs::current_path(old_cwd);
    EXPECT_EQ(fs::canonical(dir / "links" / "l"), fs::canonical(dir / "targets" / "t"));
}

TEST_F(FileOps, JunctionThatCannotBeMadeIsAnOsError)
{
    // A plain file where a folder is needed makes creating anything below it fail.
    write_file(dir / "blocker", "x");
    // The link's parent folder cannot be made: the file-system error reaches the caller.
    EXPECT_THROW(create_directory_junction(dir / "blocker" / "link", dir / "target"), fs::filesystem_error);
    // The link itself cannot be made: the system's own text.
    try {
        // 300 characters exceed the 255 bytes that common Linux file systems allow for one name,
        // while the parent folder is fine, so only the link itself fails.
        create_directory_junction(dir / std::string(300, 'l'), dir / "target");
        FAIL() << "a name longer than the system allows should fail";
    } catch (const OsError& error) {
        // The whole text is compared, so nothing may be added around the system's message.
        EXPECT_STREQ(error.what(), std::generic_category().message(ENAMETOOLONG).c_str());
    }
}

// ---- copy_tree_or_file ---------------------------------------------------------------------------

TEST_F(FileOps, CopyReplacesTheTargetEntirely)
{
    // a.txt exists on both sides and only-old.txt just in the target, which tells replacing from
    // merging: a merge would leave the second one behind.
    write_file(dir / "src" / "a.txt", "new a");
    write_file(dir / "src" / "sub" / "b.txt", "new b");
    write_file(dir / "dst" / "a.txt", "old a");
    write_file(dir / "dst" / "only-old.txt", "gone afterwards");
    copy_tree_or_file(dir / "src", dir / "dst");
    EXPECT_EQ(read_file(dir / "dst" / "a.txt"), "new a");
    EXPECT_EQ(read_file(dir / "dst" / "sub" / "b.txt"), "new b");
    EXPECT_FALSE(fs::exists(dir / "dst" / "only-old.txt"));
}

TEST_F(FileOps, CopyKeepsTimesAndPermissionBits)
{
    write_file(dir / "src" / "script.sh", "#!/bin/sh\n");
    // These bits are 0740, not what a newly created file usually gets, so a copy that ignored them
    // would be noticed.
    fs::permissions(dir / "src" / "script.sh", fs::perms::owner_all | fs::perms::group_read);
    // 400 days back, far from the time at which the copy is made.
    const auto past = fs::last_write_time(dir / "src" / "script.sh") - std::chrono::hours(24 * 400);
    fs::last_write_time(dir / "src" / "script.sh", past);
    // Creating an entry changes its folder's write time, so the folder is dated after its file
    // exists. The copy has the same constraint: a folder's time only lasts if it is set once the
    // content is in place.
    fs::last_write_time(dir / "src", past);
    copy_tree_or_file(dir / "src", dir / "dst");
    EXPECT_EQ(fs::status(dir / "dst" / "script.sh").permissions(),
              fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(dir / "dst" / "script.sh"), past);
    EXPECT_EQ(fs::last_write_time(dir / "dst"), past);

    // std::filesystem offers no access time, so it is read with stat and compared in whole
    // seconds.
    struct stat source {};
    struct stat copy {};
    ASSERT_EQ(::stat((dir / "src" / "script.sh").c_str(), &source), 0);
    ASSERT_EQ(::stat((dir / "dst" / "script.sh").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_atim.tv_sec, source.st_atim.tv_sec);
}

TEST_F(FileOps, CopyOfOneFileMakesTheParentFolders)
{
    write_file(dir / "item.zip", "zip bytes");
    write_file(dir / "out" / "old.zip", "stale");
    // "out" exists but "deep" does not, so the copy has to make it.
    copy_tree_or_file(dir / "item.zip", dir / "out" / "deep" / "item.zip");
    EXPECT_EQ(read_file(dir / "out" / "deep" / "item.zip"), "zip bytes");
    // The second call meets an existing file and must replace its content.
    copy_tree_or_file(dir / "item.zip", dir / "out" / "old.zip");
    EXPECT_EQ(read_file(dir / "out" / "old.zip"), "zip bytes");
}

// An item that holds a link to a large or private folder must not get that whole tree copied.
TEST_F(FileOps, CopyKeepsLinksInsideTheSourceAsLinks)
{
    const fs::path precious = make_precious();
    write_file(dir / "src" / "own.txt", "own");
    // One link holds a full path and the other a bare name; both must keep their text unchanged in
    // the copy.
    fs::create_directory_symlink(precious, dir / "src" / "linked");
    fs::create_symlink("own.txt", dir / "src" / "relative-file-link");
    copy_tree_or_file(dir / "src", dir / "dst");
    ASSERT_TRUE(fs::is_symlink(dir / "dst" / "linked"));
    EXPECT_EQ(fs::read_symlink(dir / "dst" / "linked"), precious);
    EXPECT_EQ(fs::read_symlink(dir / "dst" / "relative-file-link"), fs::path("own.txt"));
    // The relative link is read from its new folder, so it now leads to the copied own.txt.
    EXPECT_EQ(read_file(dir / "dst" / "relative-file-link"), "own");
    expect_precious_intact(precious);
}

TEST_F(FileOps, CopyRefusesATargetThatIsALinkToAFolder)
{
    const fs::path precious = make_precious();
    write_file(dir / "src" / "a.txt", "would overwrite");
    fs::create_directory_symlink(precious, dir / "dst");
    // Copying through this link would put the new a.txt over the precious one, so the call must
    // fail before it writes or removes anything.
    EXPECT_THROW(copy_tree_or_file(dir / "src", dir / "dst"), OsError);
    EXPECT_TRUE(fs::is_symlink(dir / "dst"));
    expect_precious_intact(precious);
}

TEST_F(FileOps, CopyRefusesALinkToAFolderNamedWithATrailingSeparator)
{
    const fs::path precious = make_precious();
    write_file(dir / "src" / "a.txt", "would overwrite");
    fs::create_directory_symlink(precious, dir / "dst");
    // With a trailing separator the system follows the link, so looking at the path as given would
    // show an ordinary folder. The refusal must see the link all the same.
    EXPECT_THROW(copy_tree_or_file(dir / "src", (dir / "dst") / ""), OsError);
    EXPECT_TRUE(fs::is_symlink(dir / "dst"));
    expect_precious_intact(precious);
}

TEST_F(FileOps, CopyOntoItselfOrAFolderAroundTheSourceLosesNothing)
{
    // Removing the target first would take the source with it.
    const fs::path precious = make_precious();
    fs::create_directory_symlink(precious, dir / "link-to-precious");
    // In order: a folder onto itself, onto the folder around it, the same folder reached through a
    // link, a folder into its own subfolder, and a file onto itself. The third pair differs as
    // text and matches only once the link is resolved; the fourth would have the copy read its own
    // output.
    const struct {
        fs::path source;
        fs::path target;
    } cases[] = {
        {precious, precious},
        {precious / "deep", precious},
        {dir / "link-to-precious", precious},
        {precious, precious / "deep" / "copy"},
        {precious / "a.txt", precious / "a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(copy_tree_or_file(c.source, c.target), OsError) << c.source << " -> " << c.target;
        // Checked after each pair, so a loss is reported for the pair that caused it.
        expect_precious_intact(precious);
        EXPECT_FALSE(fs::exists(precious / "deep" / "copy"));
    }
}

TEST_F(FileOps, CopyListsTheEntriesItCouldNotCopyAndCopiesTheRest)
{
    write_file(dir / "src" / "good.txt", "fine");
    // A good file in a subfolder shows that the walk goes on past the entry that fails.
    write_file(dir / "src" / "z" / "also-good.txt", "fine too");
    // A named pipe cannot be copied as a file.
    ASSERT_EQ(::mkfifo((dir / "src" / "pipe").c_str(), 0600), 0);
    try {
        copy_tree_or_file(dir / "src", dir / "dst");
        FAIL() << "the copy should report the pipe";
    } catch (const OsError& error) {
        // Only the entry's name is looked for; the rest of the wording is free to change.
        EXPECT_NE(std::string(error.what()).find("pipe"), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_file(dir / "dst" / "good.txt"), "fine");
    EXPECT_EQ(read_file(dir / "dst" / "z" / "also-good.txt"), "fine too");
}

TEST_F(FileOps, CopyOfABrokenOrLoopingLinkCopiesTheLinkOnly)
{
    write_file(dir / "src" / "a.txt", "a");
    // The link leads back to the folder that holds it, so a copy that followed links would never
    // reach the bottom.
    fs::create_directory_symlink(dir / "src", dir / "src" / "loop");
    // Its target does not exist, so there is nothing to read and only the link can be copied.
    fs::create_symlink(dir / "nowhere", dir / "src" / "broken-link");
    copy_tree_or_file(dir / "src", dir / "dst");
    EXPECT_EQ(read_file(dir / "dst" / "a.txt"), "a");
    EXPECT_TRUE(fs::is_symlink(dir / "dst" / "loop"));
    EXPECT_TRUE(fs::is_symlink(dir / "dst" / "broken-link"));
}

TEST_F(FileOps, CopyFromAMissingSourceLeavesTheTargetAlone)
{
    write_file(dir / "dst" / "keep.txt", "keep");
    // The source has to be looked at before the old target is removed, or a mistyped source would
    // cost the user the existing copy.
    EXPECT_THROW(copy_tree_or_file(dir / "missing", dir / "dst"), fs::filesystem_error);
    EXPECT_EQ(read_file(dir / "dst" / "keep.txt"), "keep");
}

// ---- directory_size ------------------------------------------------------------------------------

TEST_F(FileOps, SizeOfAFileAMissingPathAndAnEmptyFolder)
{
    write_file(dir / "file", std::string(1234, 'x'));
    fs::create_directories(dir / "empty");
    EXPECT_EQ(directory_size(dir / "file"), 1234u);
    // A missing path counts as zero bytes, the same as an empty folder; callers cannot tell them
    // apart by size.
    EXPECT_EQ(directory_size(dir / "missing"), 0u);
    EXPECT_EQ(directory_size(dir / "empty"), 0u);
}

TEST_F(FileOps, SizeOfATreeAddsUpEveryFile)
{
    // One file at each of three depths, 10 + 20 + 30 = 60; the distinct sizes show which one a
    // wrong sum left out.
    write_file(dir / "t" / "a", std::string(10, 'a'));
    write_file(dir / "t" / "s" / "b", std::string(20, 'b'));
    write_file(dir / "t" / "s" / "u" / "c", std::string(30, 'c'));
    EXPECT_EQ(directory_size(dir / "t"), 60u);
}

TEST_F(FileOps, HoldsBytesExactlyWhenTheSizeIsAboveZero)
{
    const fs::path precious = make_precious();
    write_file(dir / "empty-file", "");
    write_file(dir / "full-file", "x");
    fs::create_directories(dir / "empty-folder");
    // This folder has files but no bytes, so finding a file is not enough for the answer to be
    // yes.
    write_file(dir / "only-empty" / "a", "");
    write_file(dir / "only-empty" / "s" / "b", "");
    // The first file is empty and the bytes lie two folders down, so the search may not stop at
    // the first file.
    write_file(dir / "deep" / "a", "");
    write_file(dir / "deep" / "s" / "u" / "b", "bytes");
    fs::create_directories(dir / "behind-link");
    fs::create_directory_symlink(precious, dir / "behind-link" / "folder-link");
    fs::create_directories(dir / "file-link");
    // A link to a file counts with the file's own 3 bytes, unlike the folder link above.
    fs::create_symlink(precious / "a.txt", dir / "file-link" / "a.txt");
    fs::create_directory_symlink(precious, dir / "top-link");
    for (const char* name : {"missing", "empty-file", "full-file", "empty-folder", "only-empty", "deep",
                             "behind-link", "file-link", "top-link"}) {
        // Compares the yes-or-no answer with the full count for each shape, so the two cannot
        // drift apart in how they treat links.
        EXPECT_EQ(directory_holds_bytes(dir / name), directory_size(dir / name) > 0) << name;
    }
    // Fixed answers for two shapes, since the loop would also pass if both functions were wrong in
    // the same way.
    EXPECT_TRUE(directory_holds_bytes(dir / "deep"));
    EXPECT_FALSE(directory_holds_bytes(dir / "behind-link"));
}

TEST_F(FileOps, SizeEntersALinkAtTheTopButNoFolderLinkBelowIt)
{
    const fs::path precious = make_precious();  // 3 + 4 bytes
    fs::create_directory_symlink(precious, dir / "top-link");
    EXPECT_EQ(directory_size(dir / "top-link"), 7u);

    write_file(dir / "t" / "own", std::string(100, 'o'));
    fs::create_directory_symlink(precious, dir / "t" / "folder-link");
    fs::create_symlink(precious / "deep" / "b.txt", dir / "t" / "file-link");
    fs::create_symlink(dir / "nowhere", dir / "t" / "dangling");
    // 100 bytes of its own plus 4 through the file link. The 7 behind the folder link are not
    // entered, and the dangling link adds nothing.
    EXPECT_EQ(directory_size(dir / "t"), 104u);
}

// A file sized before it is filled (as SteamCMD may size its files) counts with what the disk holds
// for it: only its filled part, while its size is already the whole.
TEST_F(FileOps, MeasureCountsSparseFilesByWhatTheDiskHolds)
{
    constexpr std::uint64_t MIB = 1024 * 1024;
    write_file(dir / "t" / "small", std::string(10, 's'));
    {
        // The inner scope closes the stream, so the data is written out before the file is
        // resized.
        std::ofstream sized(dir / "t" / "sized.bin", std::ios::binary);
        sized << std::string(MIB, 'f');  // the first mebibyte filled
    }
    // Growing a file this way leaves a hole that reads as zeros and takes no space on file systems
    // with sparse files.
    fs::resize_file(dir / "t" / "sized.bin", 8 * MIB);  // the rest only sized

    const platform::TreeMeasure measure = directory_measure(dir / "t");
    EXPECT_EQ(measure.files, 2u);
    EXPECT_EQ(measure.bytes, 8 * MIB + 10);
    EXPECT_EQ(measure.bytes, directory_size(dir / "t"));
    // A range, because the disk hands out whole blocks and may hold slightly more than was
    // written; still far below the full 8 MiB.
    EXPECT_GE(measure.filled, MIB + 10);
    EXPECT_LT(measure.filled, 2 * MIB);

    const platform::TreeMeasure one = directory_measure(dir / "t" / "small");
    // The filled part is 10 bytes, not the size of the disk block that such a small file usually
    // takes.
    EXPECT_EQ(one, (platform::TreeMeasure{10, 10, 1}));
    EXPECT_EQ(directory_measure(dir / "missing"), platform::TreeMeasure{});
}

}  // namespace
}  // namespace bkf
