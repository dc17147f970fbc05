// Which addresses SteamCMD may be fetched from: the program runs what it fetches, so only an address
// whose answer nobody on the way can replace.
#include <gtest/gtest.h>

#include "engine/steamcmd_fetch.h"

namespace bkf {
namespace {

TEST(SteamcmdSource, OnlyHttpsOrPlainHttpToThisComputer)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://steamcdn-a.akamaihd.net/client/installer/steamcmd.zip", true},
        {"HTTPS://Example.com/steamcmd.zip", true},
        {"http://127.0.0.1:8080/client/installer/steamcmd_linux.tar.gz", true},
        {"http://localhost/steamcmd.zip", true},
        {"http://[::1]:9/steamcmd.zip", true},
        {"http://steamcdn-a.akamaihd.net/client/installer/steamcmd.zip", false},
        {"http://127.0.0.1.example.com/steamcmd.zip", false},
        {"http://localhost.example.com/steamcmd.zip", false},
        {"http://127.0.0.1@example.com/steamcmd.zip", false},  // a user name, then the real host
        {"http://example.com/?from=127.0.0.1", false},
        {"ftp://127.0.0.1/steamcmd.zip", false},
        {"file:///tmp/steamcmd.zip", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(steamcmd_source_allowed(c.url), c.allowed) << c.url;
    }
}

}  // namespace
}  // namespace bkf
