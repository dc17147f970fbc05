/*
 * Checks how read_address_list sorts pasted text into queue entries and rejected pieces, first
 * with one mixed text, then with texts made of separators alone.
 */
#include "engine/address_list.h"

#include <gtest/gtest.h>

namespace bkf {
namespace {

TEST(AddressList, ReadsEachItemOnceFromLinesSpacesAndCommas)
{
    const std::string base = "https://steamcommunity.com";
    // Item 11 comes as an address and again as a bare number, and keeps its first place and
    // address. The bare 22 and 44 get an address built on base, while 33 keeps the one it came
    // with, extra query included. The doubled comma and the \r\n yield no empty pieces.
    const AddressList list = read_address_list(
        "https://steamcommunity.com/sharedfiles/filedetails/?id=11\r\n"
        "  22,https://steamcommunity.com/workshop/filedetails/?id=33&searchtext=x ,, 11\n"
        "hello 123456789012345678901 https://example.com/no-id\t44",
        base);
    std::vector<std::pair<std::string, std::string>> items;
    for (const QueueEntry& entry : list.items) {
        items.emplace_back(entry.id, entry.address);
    }
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                         {"11", "https://steamcommunity.com/sharedfiles/filedetails/?id=11"},
                         {"22", "https://steamcommunity.com/sharedfiles/filedetails/?id=22"},
                         {"33", "https://steamcommunity.com/workshop/filedetails/?id=33&searchtext=x"},
                         {"44", "https://steamcommunity.com/sharedfiles/filedetails/?id=44"},
                     }));
    // Too many digits for an id, and pieces with none, are named back as they were.
    EXPECT_EQ(list.rejected,
              (std::vector<std::string>{"hello", "123456789012345678901", "https://example.com/no-id"}));
}

TEST(AddressList, NothingButSeparatorsNamesNothing)
{
    for (const char* text : {"", " ", ",\n,\t"}) {
        const AddressList list = read_address_list(text, "https://steamcommunity.com");
        EXPECT_TRUE(list.items.empty()) << text;
        EXPECT_TRUE(list.rejected.empty()) << text;
    }
}

}  // namespace
}  // namespace bkf
