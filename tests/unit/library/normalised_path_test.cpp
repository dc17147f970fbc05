/*
 * Checks that one PathNormaliser used for many paths gives the same results as a separate
 * normalise_path call for each, whatever it was asked before. The fixture builds a small tree with
 * links, a dangling link and a file, and the tests compare both ways on paths into it, first as
 * text and then as entries of a directory listing.
 */
#include "library/normalised_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "test_fixtures.h"
#include "test_links.h"
#include "text/os_error.h"
#include "text/path_text.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Turns the OsError of normalise_path into an empty optional, so that a failure can be compared
// directly with the empty result of try_normalise.
std::optional<fs::path> normalised_or_nothing(const fs::path& path)
{
    try {
        return normalise_path(path);
    } catch (const OsError&) {
        return std::nullopt;
    }
}

class PathNormaliserTest : public ::testing::Test {
protected:
    test::TempDir temp;
    fs::path real = temp / "real";

    void SetUp() override
    {
        fs::create_directories(real / "game" / "item");
        write_file(real / "file", "x");
        BKF_FOLDER_LINK(real, temp / "link");
        BKF_FOLDER_LINK(real / "game", real / "alias");
        BKF_FOLDER_LINK(temp / "nowhere", real / "dangling");
    }

    // Paths that resolve through links, name nothing, or are spelt in other ways.
    std::vector<fs::path> paths() const
    {
        const fs::path link = temp / "link";
        return {real / "game",
                link / "game",
                link / "alias",
                real / "alias" / "item",
                link / "missing",
                real / "missing" / "deeper",
                real / "dangling",
                real / "dangling" / "under",
                link / "file",
                real / "file" / "under",
                real / ".." / "real" / "game",
                path_from_utf8(path_to_utf8(real / "game") + "/"),
                real / "." / "game",
                link,
                temp / "link" / ".." / "real",
                fs::path("relative") / "game"};
    }
};

TEST_F(PathNormaliserTest, GivesWhatNormalisePathGivesInAnyOrder)
{
    auto forwards = paths();
    auto backwards = forwards;
    std::reverse(backwards.begin(), backwards.end());
    // Two orders and two rounds on one object: an answer for one path must not alter the answer
    // for a later one, and the second round asks again for paths already seen.
    for (const auto& order : {forwards, backwards}) {
        PathNormaliser normaliser;
        for (int round = 0; round < 2; ++round) {
            for (const fs::path& path : order) {
                SCOPED_TRACE(path_to_utf8(path));
                EXPECT_EQ(normaliser.try_normalise(path_to_utf8(path)), normalised_or_nothing(path));
            }
        }
    }
}

TEST_F(PathNormaliserTest, AListedEntryOfANormalisedFolderIsNormalisedLikeItsPath)
{
    PathNormaliser normaliser;
    // The folder is resolved before it is listed, since try_normalise_listed is meant for entries
    // whose parent path is already normalised.
    const fs::path folder = normalise_path(temp / "link");
    int entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        SCOPED_TRACE(path_to_utf8(entry.path()));
        EXPECT_EQ(normaliser.try_normalise_listed(entry), normalised_or_nothing(entry.path()));
        ++entries;
    }
    // The four are game, file, alias and dangling. Without this count the loop could pass by
    // seeing nothing, or by missing the dangling link.
    EXPECT_EQ(entries, 4);
}

}  // namespace
}  // namespace bkf
