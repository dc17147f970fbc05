#include "engine/line_splitter.h"

#include <gtest/gtest.h>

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
