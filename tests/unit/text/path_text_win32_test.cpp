// Paths from disk as text on Windows, where a name may hold half of a UTF-16 surrogate pair.
#include "text/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace bkf {
namespace {

// The name is wide because a lone surrogate half can stand in a std::wstring but has no valid
// UTF-8 form.
struct PathCase {
    std::wstring name;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup and shows the expected text for a case.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.text;
}

class PathToUtf8 : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathToUtf8, GivesUtf8AndReplacesEachUnpairedHalf)
{
    EXPECT_EQ(path_to_utf8(std::filesystem::path(GetParam().name)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathToUtf8,
    ::testing::Values(PathCase{L"plain.txt", "plain.txt"}, PathCase{L"Stra\u00DFe", "Straße"},
                      PathCase{L"C:\\Spiele\\\u6F22\u5B57", "C:\\Spiele\\漢字"},
                      PathCase{std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}, "a\U0001F600b"},
                      PathCase{std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\uFFFDb"},
                      PathCase{std::wstring{L'a', wchar_t(0xDC00)}, "a\uFFFD"},
                      PathCase{std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, "\uFFFD\uFFFD"},
                      PathCase{std::wstring{wchar_t(0xD800)}, "\uFFFD"}, PathCase{L"", ""}));

}  // namespace
}  // namespace bkf
