// A SteamCMD the user already has in C:\steamcmd is used only when the user (or the administrators)
// own its folder and program: any account can make that folder.
#include <gtest/gtest.h>

#include "platform/steamcmd_places.h"
#include "test_fixtures.h"

namespace bkf::platform {
namespace {

TEST(SteamcmdPlaces, AFolderTheUserMadeIsTrustedAndOneWhoseOwnerCannotBeReadIsNot)
{
    test::TempDir dir;
    const auto place = dir / "steamcmd";
    test::write_file(place / "steamcmd.exe", "MZ");
    EXPECT_TRUE(steamcmd_place_trusted(place));
    EXPECT_FALSE(steamcmd_place_trusted(dir / "missing"));
}

}  // namespace
}  // namespace bkf::platform
