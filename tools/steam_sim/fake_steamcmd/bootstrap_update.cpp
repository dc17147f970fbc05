/*
 * Prints the console lines of a self-update, paced by the catalog, and records its completion in a
 * mark file under the root folder. A run that finds the mark prints nothing and returns at once.
 * The progress lines get their figures from the kilobyte formatter, which is also usable alone.
 */
#include "fake_steamcmd/bootstrap_update.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace bkf::sim {

namespace fs = std::filesystem;

std::string kilobytes_text(std::uint64_t kilobytes, bool separators)
{
    std::string digits = std::to_string(kilobytes);
    if (!separators) {
        return digits;
    }
    // Works from the right so that earlier insertions don't shift later positions: 43472 has five
    // digits, so one comma goes in at 2, and the next position, -1, ends the loop. The index must
    // be signed for that.
    for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

void play_bootstrap_update(const BootstrapUpdate& update, const fs::path& root, Console& console)
{
    const fs::path mark = root / "package" / "sim-bootstrap-updated.txt";
    std::error_code ec;
    if (!update.enabled || fs::exists(mark, ec)) {
        return;
    }
    const auto pause = [&update] { std::this_thread::sleep_for(std::chrono::milliseconds(update.pace_ms)); };
    console.line("ILocalize::AddFile() failed to load file \"public/steambootstrapper_english.txt\".");
    console.line("[  0%] Checking for available update...");
    // Never returns, so no mark is written and the next run in this folder checks again.
    if (update.stuck) {
        while (true) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    pause();
    const std::uint64_t total = update.total_kb;
    console.line("[----] Downloading update (0 of " + kilobytes_text(total, true) + " KB)...");
    for (int step = 1; step <= update.steps; ++step) {
        // Multiplying before dividing keeps the fraction: step 1 of 4 with 43472 KB gives 10868,
        // and the last step gives exactly the total. With zero steps the loop body, and so this
        // division, never runs.
        const std::uint64_t done =
            total * static_cast<std::uint64_t>(step) / static_cast<std::uint64_t>(update.steps);
        // The lower bound of 1 avoids dividing by zero when the total is 0.
        const auto percent = static_cast<int>(done * 100 / std::max<std::uint64_t>(1, total));
        char mark_text[8];
        std::snprintf(mark_text, sizeof mark_text, "[%3d%%]", percent);
        // Both number forms, and each line twice now and then, as real builds print them.
        const bool separators = step % 2 == 1;
        const std::string line = std::string(mark_text) + " Downloading update (" +
                                 kilobytes_text(done, separators) + " of " +
                                 kilobytes_text(total, separators) + " KB)...";
        console.line(line);
        if (step % 2 == 0) {
            console.line(line);
        }
        pause();
    }
    console.line("[100%] Download Complete.");
    console.line("[----] Applying update...");
    console.line("[----] Extracting package...");
    console.line("[----] Extracting package...");
    console.line("[----] Installing update...");
    console.line("[----] Cleaning up...");
    // The mark comes after the downloads, so a run killed during them plays the update again next
    // time.
    fs::create_directories(mark.parent_path(), ec);
    std::ofstream(mark) << "updated\n";
    console.line("[----] Update complete, launching Steamcmd...");
}

}  // namespace bkf::sim
