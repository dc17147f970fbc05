#include "engine/line_splitter.h"

#include <gtest/gtest.h>
#include <malloc.h>

namespace bkf {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const LineSplitter::Clock::time_point T0{};

TEST(LineSplitter, PassesCompleteLinesOnceWhateverTheLineEnd)
{
    LineSplitter splitter;
    Lines all;
    for (const char* piece :
         {"Loading Steam API...OK\r", "\nWaiting for user info...OK\n", "a\rb\r\n", "\n", "c"}) {
        for (auto& line : splitter.feed(piece, T0)) {
            all.push_back(line);
        }
    }
    EXPECT_EQ(all, (Lines{"Loading Steam API...OK", "Waiting for user info...OK", "a", "b", ""}));
    EXPECT_EQ(splitter.finish(), "c");
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

// A child that prints without ever ending its line: the splitter's memory stays bounded, the line
// is handed out cut, and the next line comes whole.
TEST(LineSplitter, KeepsOnlyABoundedPartOfAnEndlessLine)
{
    LineSplitter splitter;
    const std::string chunk(64 * 1024, 'x');
    // Heap in use, large blocks (which malloc maps on their own) included.
    const auto in_use = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = in_use();
    std::size_t most = 0;
    for (int i = 0; i < 256; ++i) {  // 16 MiB
        EXPECT_TRUE(splitter.feed(chunk, T0).empty());
        most = std::max(most, in_use());
    }
    EXPECT_LT(most - std::min(most, before), std::size_t{1} << 20);
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 1h), std::nullopt);
    const Lines lines = splitter.feed("\nERROR! Download item 1 failed (Failure).\n", T0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LE(lines[0].size(), 64u * 1024);
    EXPECT_EQ(lines[0].substr(0, 3), "xxx");
    EXPECT_EQ(lines[1], "ERROR! Download item 1 failed (Failure).");
}

TEST(LineSplitter, HandsOutAPromptOnceAfterTheQuietPeriod)
{
    LineSplitter splitter(300ms);
    EXPECT_EQ(splitter.feed("Please check your email for the message from Steam, and enter the Steam Guard\n"
                            " code from that message.\nSteam Guard code:",
                            T0),
              (Lines{"Please check your email for the message from Steam, and enter the Steam Guard",
                     " code from that message."}));
    EXPECT_EQ(splitter.quiet_deadline(), T0 + 300ms);
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 299ms), std::nullopt);
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 300ms), "Steam Guard code:");
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 900ms), std::nullopt);
    EXPECT_EQ(splitter.quiet_deadline(), std::nullopt);
    // What SteamCMD prints after the answer lands on the same line: only the new part follows.
    EXPECT_EQ(splitter.feed("FAILED (Account Logon Denied)\n", T0 + 1s),
              (Lines{"FAILED (Account Logon Denied)"}));
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(LineSplitter, EachPromptFormIsHandedOutExactlyOnce)
{
    const char* prompts[] = {"Steam Guard code:", "Two-factor code:", "password:"};
    for (const char* prompt : prompts) {
        LineSplitter splitter(300ms);
        EXPECT_TRUE(splitter.feed(prompt, T0).empty());
        EXPECT_EQ(splitter.take_quiet_partial(T0 + 1s), prompt);
        EXPECT_EQ(splitter.take_quiet_partial(T0 + 2s), std::nullopt);
        // The line end that follows the answer adds no empty line.
        EXPECT_TRUE(splitter.feed("\r\n", T0 + 3s).empty()) << prompt;
        EXPECT_EQ(splitter.feed("Logged in OK\n", T0 + 3s), (Lines{"Logged in OK"}));
    }
}

TEST(LineSplitter, NewBytesRestartTheQuietPeriod)
{
    LineSplitter splitter(300ms);
    splitter.feed("Two-factor", T0);
    splitter.feed(" code: ", T0 + 200ms);
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 400ms), std::nullopt);
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 500ms), "Two-factor code: ");
    EXPECT_EQ(splitter.feed("OK\n", T0 + 600ms), Lines{"OK"});
}

// A pause in the middle of an ordinary line must not cut it in two: "Waiting for license info..."
// alone reads like a licence problem, while the whole line reports a step that went well.
TEST(LineSplitter, OnlyPromptsAreHandedOutBeforeTheirLineEnd)
{
    struct Case {
        const char* first;
        const char* rest;
        const char* whole;
    };
    const Case cases[] = {
        {"Waiting for license info...", "OK\n", "Waiting for license info...OK"},
        {"Connecting anonymously to Steam Public...", "OK\n", "Connecting anonymously to Steam Public...OK"},
        {"Downloading item 5001 ...", "\n", "Downloading item 5001 ..."},
        {"Waiting for confirmation", "...OK\n", "Waiting for confirmation...OK"},
    };
    for (const Case& c : cases) {
        LineSplitter splitter(300ms);
        EXPECT_TRUE(splitter.feed(c.first, T0).empty());
        EXPECT_EQ(splitter.quiet_deadline(), std::nullopt) << c.first;
        EXPECT_EQ(splitter.take_quiet_partial(T0 + 10s), std::nullopt) << c.first;
        EXPECT_EQ(splitter.feed(c.rest, T0 + 11s), Lines{c.whole});
    }
}

TEST(LineSplitter, OlderBuildsTimeoutLineWithoutLineEndComesOutAtTheEnd)
{
    LineSplitter splitter;
    splitter.feed("ERROR! Timeout downloading item 583496184", T0);
    EXPECT_EQ(splitter.finish(), "ERROR! Timeout downloading item 583496184");
}

TEST(LineSplitter, KeepsCharactersWholeAndRepairsInvalidBytes)
{
    LineSplitter splitter(300ms);
    splitter.feed("Code f\xC3\xBCr caf\xC3", T0);
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 1s), std::nullopt);
    EXPECT_EQ(splitter.feed("\xA9:", T0 + 2s), Lines{});
    EXPECT_EQ(splitter.take_quiet_partial(T0 + 3s), "Code f\xC3\xBCr caf\xC3\xA9:");
    EXPECT_EQ(splitter.feed(" ok\n", T0 + 4s), (Lines{" ok"}));
    EXPECT_EQ(splitter.feed("bad \xFF byte\n", T0 + 2s), (Lines{"bad \xEF\xBF\xBD byte"}));
    // A lone cut-off byte never becomes due, so a reader does not spin on it.
    splitter.feed("\xE2\x82", T0 + 3s);
    EXPECT_EQ(splitter.quiet_deadline(), std::nullopt);
}

}  // namespace
}  // namespace bkf
