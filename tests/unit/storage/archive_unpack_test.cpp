// Unpacking archives: what a good one gives, and how each hostile or broken one is refused.
#include <filesystem>

#include "storage/archive_unpack.h"
#include "test_archives.h"
#include "test_fixtures.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntrySpec;
using test::file_entry;
using test::folder_entry;
using test::hardlink_entry;
using test::other_entry;
using test::symlink_entry;
using test::zeros_entry;
using Type = ArchiveEntrySpec::Type;
using Kind = ArchiveError::Kind;

// Builds archives in memory, unpacks them and checks either the resulting tree or the kind of the
// refusal. The fixture's unpack stores the bytes under "in", unpacks them into "box/target" and
// turns a thrown ArchiveError into a value that can be compared. Because the archive lies apart
// from the target, a listing of "box" shows only what unpacking left there. The last test needs no
// disk: it gives names straight to the two path checks, safe_entry_path and link_stays_inside.
class ArchiveUnpackTest : public test::SandboxTest {
protected:
    // Unpacks the archive's bytes into `target`; the error kind, or nothing when it unpacked.
    std::optional<Kind> unpack(const std::string& bytes, const UnpackLimits& limits = {})
    {
        test::write_bytes(file, bytes);
        try {
            unpack_archive(file, target, limits);
        } catch (const ArchiveError& error) {
            // Only ArchiveError becomes a value; an exception of another type leaves the helper
            // and fails the test.
            return error.kind();
        }
        return std::nullopt;
    }
    fs::path file = sandbox / "in" / "archive";
    // Two levels below the sandbox, so "../x" lands in "box" and "../../x" in the sandbox itself,
    // where a test can look for both.
    fs::path target = sandbox / "box" / "target";
};

TEST_F(ArchiveUnpackTest, UnpacksFilesAndFoldersOfBothFormsKeepingTheExecutableBit)
{
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "tar.gz");
        // Without this the tree left by the tar.gz round could satisfy the checks of the zip
        // round.
        fs::remove_all(target);
        // The "./" entry stands for the target itself, so it adds no line to the listing below.
        const auto kind = unpack(test::make_archive(
            {folder_entry("./"), file_entry("steamcmd.sh", "#!/bin/sh\n", 0755), folder_entry("linux32/"),
             file_entry("linux32/steamcmd", "ELF", 0755), file_entry("linux32/lib.so", "so", 0644)},
            zip));
        ASSERT_FALSE(kind.has_value());
        EXPECT_EQ(test::tree_listing(target),
                  (std::vector<std::string>{"linux32", "linux32/lib.so", "linux32/steamcmd", "steamcmd.sh"}));
        EXPECT_EQ(test::read_file(target / "linux32" / "steamcmd"), "ELF");
#ifndef _WIN32  // Windows files have no executable bit
        EXPECT_NE(fs::status(target / "steamcmd.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(fs::status(target / "linux32" / "lib.so").permissions() & fs::perms::owner_exec,
                  fs::perms::none);
#endif
    }
}

TEST_F(ArchiveUnpackTest, RefusesHostileAndBrokenArchivesWithoutWritingOutsideTheFolder)
{
    // Cut in the middle of a file's data.
    std::string noise;
    // A fixed seed gives the same letters on each run, the first being 'c': the state becomes
    // 1698996010, its upper half is 25924, and 25924 % 26 is 2. Varied letters barely compress, so
    // half of the archive still ends inside the file's data.
    std::uint32_t state = 21;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245U + 12345U;
        noise += static_cast<char>('a' + (state >> 16) % 26);
    }
    const std::string good = test::make_archive({file_entry("steamcmd.sh", noise)});
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        // Rows that are not about limits leave this out and get the defaults.
        UnpackLimits limits = {};
    };
    // "a/../../escaped.txt" goes one step down and two up, so it escapes although it begins
    // harmlessly. The limit rows pass just one limit each: 3 MiB of zeros against 1 MiB, or three
    // tiny entries against two.
    const std::vector<Case> cases = {
        {"dot-dot step", test::make_archive({file_entry("ok.txt", "x"), file_entry("../escaped.txt", "x")}),
         Kind::unsafe},
        {"dot-dot deeper", test::make_archive({file_entry("a/../../escaped.txt", "x")}), Kind::unsafe},
        {"backslash dot-dot", test::make_archive({file_entry("a\\..\\..\\escaped.txt", "x")}, true),
         Kind::unsafe},
        {"absolute path", test::make_archive({file_entry((sandbox / "box" / "escaped.txt").string(), "x")}),
         Kind::unsafe},
        {"drive letter", test::make_archive({file_entry("C:/escaped.txt", "x")}, true), Kind::unsafe},
        {"symbolic link out", test::make_archive({symlink_entry("out", "../..")}), Kind::unsafe},
        {"absolute symbolic link", test::make_archive({symlink_entry("out", "/etc")}), Kind::unsafe},
        {"hard link out", test::make_archive({hardlink_entry("out", "../escaped.txt")}), Kind::unsafe},
        {"declared size past the limit", test::make_archive({zeros_entry("big.bin", 3 << 20)}),
         Kind::too_large, UnpackLimits{1 << 20, 100}},
        {"undeclared size past the limit", test::make_archive({zeros_entry("big.bin", 3 << 20, false)}, true),
         Kind::too_large, UnpackLimits{1 << 20, 100}},
        {"too many entries",
         test::make_archive({file_entry("a", "1"), file_entry("b", "2"), file_entry("c", "3")}),
         Kind::too_large, UnpackLimits{1 << 20, 2}},
        {"truncated", good.substr(0, good.size() / 2), Kind::not_archive},
        {"an HTML page", "<!DOCTYPE html><html><body><h1>Moved</h1></body></html>", Kind::not_archive},
        {"empty file", "", Kind::not_archive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sandbox / "box");
        fs::create_directories(sandbox / "box");
        // An archive that unpacks gives an empty optional, which equals no expected kind.
        EXPECT_EQ(unpack(c.bytes, c.limits), std::optional(c.kind));
        // Nothing beside the target folder, nothing above it.
        for (const std::string& name : test::tree_listing(sandbox / "box")) {
            // Entries before the refused one may already be in the target, such as ok.txt in the
            // first row, so names under it are allowed.
            EXPECT_TRUE(name.starts_with("target")) << name;
        }
        EXPECT_FALSE(fs::exists(sandbox / "escaped.txt"));
        EXPECT_FALSE(fs::exists(sandbox / "box" / "escaped.txt"));
    }
}

TEST_F(ArchiveUnpackTest, LinksAndSpecialFilesInsideTheFolderAreSkipped)
{
    // Unlike the links that lead out, these do not make the archive unsafe: it unpacks without
    // error and they are simply left out.
    ASSERT_FALSE(unpack(test::make_archive(
                            {file_entry("lib/real.so", "so"), symlink_entry("lib/alias.so", "real.so"),
                             hardlink_entry("lib/hard.so", "lib/real.so"), other_entry("pipe", Type::fifo)}))
                     .has_value());
    EXPECT_EQ(test::tree_listing(target), (std::vector<std::string>{"lib", "lib/real.so"}));
}

TEST(ArchiveEntryPaths, StayInsideTheFolder)
{
    EXPECT_EQ(safe_entry_path("a/b.txt"), std::optional(fs::path("a") / "b.txt"));
    EXPECT_EQ(safe_entry_path("./a//b/"), std::optional(fs::path("a") / "b"));
    // An empty path means the folder itself and is a valid answer; a refusal is nullopt.
    EXPECT_EQ(safe_entry_path("./"), std::optional(fs::path()));
    // Near misses of device names: two digits, digit zero, or a longer word that only begins like
    // one.
    for (const char* fine : {"console.txt", "a.b/c", "COM10", "lpt0", "nullable", "CONFIG", ".hidden"}) {
        EXPECT_NE(safe_entry_path(fine), std::nullopt) << fine;
    }
    // "a/.." is refused although it would end at the folder itself.
    for (const char* bad :
         {"../a", "a/../../b", "a/..", "/etc/passwd", "\\a", "C:a", "a/b:stream", "a\\..\\..",
          // Names Windows would not keep as written: devices, a trailing dot or space.
          "CON", "linux32/nul", "aux.txt", "Com1.log", "lpt9", "conin$", "a/b.", "a /b", "dir./x",
          "NUL .txt"}) {
        EXPECT_EQ(safe_entry_path(bad), std::nullopt) << bad;
    }
    // The target counts from the link's own folder: from "lib", "../top.txt" is still inside,
    // while "../../out" is one step above the top.
    EXPECT_TRUE(link_stays_inside("lib/a.so", "b.so"));
    EXPECT_TRUE(link_stays_inside("lib/a.so", "../top.txt"));
    EXPECT_FALSE(link_stays_inside("lib/a.so", "../../out"));
    EXPECT_FALSE(link_stays_inside("a", "/etc"));
    EXPECT_FALSE(link_stays_inside("a", ""));
}

}  // namespace
}  // namespace bkf
