// Which entries count as links on Windows: junctions, symbolic links and every other reparse point
// that names another place (a name surrogate), and no other reparse point. A cloud-storage
// placeholder folder (OneDrive) taken for a link would never be removed, copied or sized.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/links.h"
#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf::platform {
namespace {

struct EntryCase {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t reparse_tag;
    bool link;
    bool directory_link;
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.what;
}

constexpr std::uint32_t FOLDER = FILE_ATTRIBUTE_DIRECTORY;
constexpr std::uint32_t REPARSE = FILE_ATTRIBUTE_REPARSE_POINT;
// Placeholders of files kept in the cloud are read on access and may be offline.
constexpr std::uint32_t PLACEHOLDER =
    FILE_ATTRIBUTE_REPARSE_POINT | 0x00400000;            // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
constexpr std::uint32_t TAG_CLOUD = 0x9000001A;           // IO_REPARSE_TAG_CLOUD
constexpr std::uint32_t TAG_CLOUD_3 = 0x9000301A;         // IO_REPARSE_TAG_CLOUD_3 (OneDrive)
constexpr std::uint32_t TAG_DEDUP = 0x80000013;           // IO_REPARSE_TAG_DEDUP
constexpr std::uint32_t TAG_WSL_LINK = 0xA000001D;        // IO_REPARSE_TAG_LX_SYMLINK, a name surrogate
constexpr std::uint32_t TAG_CONTAINER_LINK = 0xA0000027;  // IO_REPARSE_TAG_WCI_LINK, a name surrogate

class EntryKind : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryKind, OnlyEntriesThatNameAnotherPlaceAreLinks)
{
    const EntryCase& c = GetParam();
    EXPECT_EQ(is_link_entry(c.attributes, c.reparse_tag), c.link);
    EXPECT_EQ(is_directory_link_entry(c.attributes, c.reparse_tag), c.directory_link);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryKind,
    ::testing::Values(EntryCase{"folder", FOLDER, 0, false, false},
                      EntryCase{"file", FILE_ATTRIBUTE_ARCHIVE, 0, false, false},
                      EntryCase{"junction", FOLDER | REPARSE, IO_REPARSE_TAG_MOUNT_POINT, true, true},
                      EntryCase{"folder symbolic link", FOLDER | REPARSE, IO_REPARSE_TAG_SYMLINK, true, true},
                      EntryCase{"file symbolic link", REPARSE, IO_REPARSE_TAG_SYMLINK, true, false},
                      EntryCase{"cloud placeholder folder", FOLDER | PLACEHOLDER, TAG_CLOUD_3, false, false},
                      EntryCase{"cloud placeholder file", PLACEHOLDER, TAG_CLOUD, false, false},
                      EntryCase{"deduplicated file", FILE_ATTRIBUTE_ARCHIVE | REPARSE, TAG_DEDUP, false,
                                false},
                      EntryCase{"WSL link", REPARSE, TAG_WSL_LINK, true, false},
                      EntryCase{"container folder link", FOLDER | REPARSE, TAG_CONTAINER_LINK, true, true}));

TEST(EntryOnDisk, AFolderIsNoLinkAndAJunctionIsOne)
{
    test::TempDir dir;
    const auto target = dir / "target";
    std::filesystem::create_directories(target);
    EXPECT_FALSE(is_link(target));
    EXPECT_FALSE(is_directory_link(target));
    try {
        create_directory_link(dir / "junction", target);
    } catch (const OsError& error) {
        GTEST_SKIP() << "this system cannot make a junction (Wine 8 cannot): " << error.what();
    }
    EXPECT_TRUE(is_link(dir / "junction"));
    EXPECT_TRUE(is_directory_link(dir / "junction"));
    EXPECT_EQ(listed_entry_kind(std::filesystem::directory_entry(dir / "junction")), ListedKind::other);
}

}  // namespace
}  // namespace bkf::platform
