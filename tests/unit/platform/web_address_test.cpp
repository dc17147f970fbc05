/*
 * Runs is_web_address once per row of a table of addresses and expected answers, and prints the
 * address of a row that fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/folder_opener.h"

namespace bkf {
namespace {

struct AddressCase {
    std::string url;
    bool opens;
};

class WebAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(WebAddressTest, OnlyHttpAndHttpsAddressesReachTheBrowser)
{
    EXPECT_EQ(is_web_address(GetParam().url), GetParam().opens) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WebAddressTest,
    testing::Values(AddressCase{"https://steamcommunity.com/sharedfiles/filedetails/?id=1", true},
                    AddressCase{"HTTP://127.0.0.1:8080/page", true}, AddressCase{"https://", false},
                    AddressCase{"file:///etc/passwd", false}, AddressCase{"javascript:alert(1)", false},
                    AddressCase{"/usr/bin/xterm", false}, AddressCase{"-e https://x", false},
                    AddressCase{"https://x/\nfile:///etc", false}, AddressCase{"", false}));

}  // namespace
}  // namespace bkf
