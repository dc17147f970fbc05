// SteamCMD's own update: its bootstrapper's lines, and the phase and percentage they give.
#include "engine/steamcmd_update.h"

#include <gtest/gtest.h>

#include "engine/progress_tracking.h"

namespace bkf {
namespace {

using Kind = BootstrapperLine::Kind;

// Each row pairs one console line with the result expected of parse_bootstrapper_line. An empty
// kind means the parser returns nothing because the line is not one of the bootstrapper's, whereas
// Kind::noise is still a recognised line.
TEST(BootstrapperLines, AreReadInEveryFormTheyComeIn)
{
    struct Case {
        const char* line;
        std::optional<Kind> kind;
        // The sizes stay empty both for lines that carry none and for a download line whose sizes
        // cannot be read, such as "(some of it)"; that line still counts as downloading.
        std::optional<std::uint64_t> done;
        std::optional<std::uint64_t> total;
    };
    // Commas and dots in the sizes are both thousands separators, so "1.234 of 2.468" is 1234 and
    // 2468 KB and not a fraction. A trailing carriage return must not matter either.
    const std::vector<Case> cases = {
        {"[  0%] Checking for available update...", Kind::checking, {}, {}},
        {"[  0%] Checking for available updates...", Kind::checking, {}, {}},
        {"Looks like steam didn't shutdown cleanly, scheduling immediate update check",
         Kind::checking,
         {},
         {}},
        {"[----] Downloading update (0 of 43,472 KB)...", Kind::downloading, 0, 43472},
        {"[ 38%] Downloading update (18,616 of 43,472 KB)...", Kind::downloading, 18616, 43472},
        {"[ 38%] Downloading update (13973 of 36112 KB)...\r", Kind::downloading, 13973, 36112},
        {"[ 50%] Downloading update (1.234 of 2.468 KB)...", Kind::downloading, 1234, 2468},
        {"[ 50%] Downloading update (some of it)...", Kind::downloading, {}, {}},
        {"[100%] Download Complete.", Kind::downloading, {}, {}},
        {"[----] Applying update...", Kind::installing, {}, {}},
        {"[----] Extracting package...", Kind::installing, {}, {}},
        {"[----] Installing update...", Kind::installing, {}, {}},
        {"[----] Cleaning up...", Kind::installing, {}, {}},
        {"[----] Update complete, launching Steamcmd...", Kind::finished, {}, {}},
        {"[----] Verifying installation...", Kind::finished, {}, {}},
        {"ILocalize::AddFile() failed to load file \"public/steambootstrapper_english.txt\".",
         Kind::noise,
         {},
         {}},
        {"Steam Console Client (c) Valve Corporation - version 1705108307", std::nullopt, {}, {}},
        {"Downloading item 3300000001 ...", std::nullopt, {}, {}},
        {"", std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        // Every row fails at the same source lines, so the trace is what tells which console line
        // went wrong.
        SCOPED_TRACE(c.line);
        const auto parsed = parse_bootstrapper_line(c.line);
        // ASSERT rather than EXPECT: it leaves the test on a mismatch, so c.kind surely holds a
        // value when it is dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->kind, *c.kind);
            EXPECT_EQ(parsed->done_kb, c.done);
            EXPECT_EQ(parsed->total_kb, c.total);
        }
    }
}

// A megabyte is 1000 KB here: 43472 KB gives 43.5, where dividing by 1024 would give 42.5.
TEST(BootstrapperLines, SizesAsMegabytes)
{
    EXPECT_EQ(megabytes_text(18616), "18.6");
    EXPECT_EQ(megabytes_text(43472), "43.5");
    EXPECT_EQ(megabytes_text(0), "0.0");
    // 99.96 rounds up to one decimal and so gains a digit before the point.
    EXPECT_EQ(megabytes_text(99960), "100.0");
}

class SteamcmdUpdatePhase : public ::testing::Test {
protected:
    SteamcmdUpdatePhase()
    {
        session.state = std::string(STATE_RUNNING);
        session.phase = std::string(PHASE_STARTING);
    }
    // A console line as the reader takes it, then a progress pass.
    void line(const std::string& text)
    {
        // The line is consumed before session.lock is taken; only the progress pass below runs
        // under the guard.
        consume(session, "stdout", text, {});
        std::lock_guard guard(session.lock);
        show_steamcmd_update_locked(session, texts);
    }
    // Only the progress text has placeholders to fill. Any other key comes back as itself, which
    // is why a test can compare phase_message with "startingSteamCmd".
    TextLookup texts = [](std::string_view key) {
        if (key == "updatingSteamCmdProgress") {
            return std::string("Updating SteamCMD ({done} of {total} MB)...");
        }
        return std::string(key);
    };
    DownloadSession session{"job", "?id=1", "1"};
};

TEST_F(SteamcmdUpdatePhase, ShowsItsOwnPhaseAndPercentageThenGivesWayToTheDownload)
{
    line("ILocalize::AddFile() failed to load file \"public/steambootstrapper_english.txt\".");
    line("[  0%] Checking for available update...");
    // A check alone marks the update as running but leaves the phase as it was; the phase changes
    // once a download line arrives.
    EXPECT_EQ(session.phase, PHASE_STARTING);
    EXPECT_TRUE(in_steamcmd_update(session));
    line("[ 38%] Downloading update (18,616 of 43,472 KB)...");
    EXPECT_EQ(session.phase, PHASE_UPDATING_STEAMCMD);
    EXPECT_EQ(session.phase_message, "Updating SteamCMD (18.6 of 43.5 MB)...");
    EXPECT_EQ(session.progress_mode, PROGRESS_DETERMINATE);
    // The percentage comes from the sizes, 18616 / 43472 = 42.8, and not from the 38% printed in
    // the brackets.
    EXPECT_NEAR(session.progress_percent, 42.8, 0.1);
    line("[ 38%] Downloading update (18,616 of 43,472 KB)...");  // repeated: nothing moves back
    line("[ 80%] Downloading update (34777 of 43472 KB)...");
    EXPECT_NEAR(session.progress_percent, 80.0, 0.1);
    line("[----] Extracting package...");
    line("[----] Extracting package...");
    EXPECT_EQ(session.phase, PHASE_UPDATING_STEAMCMD);
    line("[----] Update complete, launching Steamcmd...");
    // The finishing line hands the session back to the starting phase with the percentage at zero,
    // so the update's 80% does not linger.
    EXPECT_EQ(session.phase, PHASE_STARTING);
    EXPECT_EQ(session.phase_message, "startingSteamCmd");
    EXPECT_EQ(session.progress_percent, 0.0);
    EXPECT_FALSE(in_steamcmd_update(session));
    // The bootstrapper's lines are shown in the ring but are no evidence of a failure.
    EXPECT_EQ(session.diagnostics.last_error, "");
    EXPECT_FALSE(session.diagnostics.process_output.empty());
}

TEST_F(SteamcmdUpdatePhase, AnyOtherLineEndsTheUpdate)
{
    line("[  0%] Checking for available updates...");
    EXPECT_TRUE(in_steamcmd_update(session));
    // The parser gives nothing for this line, and that is enough to end the update without a
    // finishing line.
    line("Steam Console Client (c) Valve Corporation - version 1705108307");
    EXPECT_FALSE(in_steamcmd_update(session));
}

}  // namespace
}  // namespace bkf
