#include "library/folder_markers.h"

#include <gtest/gtest.h>

#include "test_fixtures.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;

// Each item of a game delivers the game's marker: one that already says the same is left as it is.
TEST(GameMarker, IsWrittenOnlyWhenItWouldSaySomethingElse)
{
    TempDir temp;
    const fs::path game = temp / "Game";
    const fs::path marker = game / GAME_MARKER_NAME;
    _write_game_metadata(game, "4000", "Game", temp.path());
    const std::string first = read_file(marker);
    const auto old_time = fs::last_write_time(marker) - std::chrono::hours(1);
    fs::last_write_time(marker, old_time);

    _write_game_metadata(game, " 4000 ", "Game", temp.path());
    EXPECT_EQ(fs::last_write_time(marker), old_time);

    _write_game_metadata(game, "4000", "Game Renamed", temp.path());
    EXPECT_NE(read_file(marker), first);
    write_file(marker, "{broken");
    _write_game_metadata(game, "4000", "Game", temp.path());
    EXPECT_EQ(read_file(marker), first);
}

}  // namespace
}  // namespace bkf::test
