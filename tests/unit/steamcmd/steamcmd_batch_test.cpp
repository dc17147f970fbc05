// One SteamCMD run for several items: its command line and the result lines read from its console.
#include "engine/steamcmd_batch.h"

#include <gtest/gtest.h>

#include "engine/runtime_folder.h"

namespace bkf {
namespace {

TEST(SteamCmdBatchLaunch, LogsInAnonymouslyAndAsksForEachItemInOrder)
{
    const RuntimePaths paths = make_runtime_paths("/rt", "240", "Game", "42", "Map", "/out");
    const ProcessSpec spec = steamcmd_batch_launch_spec(paths.steamcmd, "240", {"42", "7", "1000"});
    EXPECT_EQ(spec.program, paths.steamcmd);
    // SteamCMD runs in the folder that holds its own program, here derived from the program's path
    // and not from the runtime root.
    EXPECT_EQ(spec.working_dir, paths.steamcmd.parent_path());
    // The order matters, as SteamCMD carries out its commands from left to right: the login comes
    // before the downloads and `+quit` after the last one. The app id is repeated for each item,
    // so three items give three complete download commands.
    EXPECT_EQ(spec.arguments, (std::vector<std::string>{"+login", "anonymous", "+workshop_download_item",
                                                        "240", "42", "+workshop_download_item", "240", "7",
                                                        "+workshop_download_item", "240", "1000", "+quit"}));
}

TEST(SteamCmdBatchResults, ReadsEachItemsStartAndResult)
{
    const struct {
        const char* line;
        // A list, because one console line can report several events, in the order they stand in
        // the text; it is empty for a line that reports none.
        std::vector<BatchItemResult> results;
    } cases[] = {
        {R"(Success. Downloaded item 5401 to "/rt/steamapps/workshop/content/4000/5401" (1000 bytes))",
         {{"5401", BatchStep::downloaded}}},
        {"ERROR! Download item 5008 failed (Access Denied).", {{"5008", BatchStep::failed}}},
        {"ERROR! Download item 5042 failed (Timeout).", {{"5042", BatchStep::failed}}},
        {"ERROR! Timeout downloading item 5043", {{"5043", BatchStep::failed}}},
        // Run into the next text, as some builds print it.
        {R"(Success. Downloaded item 1 to "/c/1" (5 bytes) ERROR! Download item 2 failed (Failure).)",
         {{"1", BatchStep::downloaded}, {"2", BatchStep::failed}}},
        {"Downloading item 5401 ...", {{"5401", BatchStep::started}}},
        // An older build's timeout, run into the next text.
        {"Downloading item 583496184 ...ERROR! Timeout downloading item 583496184Redirecting stderr to 'x'",
         {{"583496184", BatchStep::started}, {"583496184", BatchStep::failed}}},
        {"Success. Downloaded item to nowhere", {}},
        {"Loading Steam API...OK", {}},
    };
    for (const auto& c : cases) {
        // An id ends at its first character that is no digit, so `583496184Redirecting` still
        // gives 583496184. The words `Timeout downloading item 5043` count as a failure alone, not
        // also as a start, and the numbers in a path or a byte count are not taken for items.
        EXPECT_EQ(batch_item_results(c.line), c.results) << c.line;
    }
}

TEST(SteamCmdBatchLog, FindsTheItemsWhosePartOfTheLogNamesARefusal)
{
    // The lines that tell of a refusal do not name the item, so it follows from their place:
    // `Missing decryption key` stands between the request for item 2 and its result, and `Access
    // Denied` comes after the request for item 4.
    const std::string log =
        "[2024-12-30 20:18:37] [AppID 4000] Download item 1 requested by app\n"
        "[2024-12-30 20:18:37] [AppID 4000] Download item 1 result : OK\n"
        "[2024-12-30 20:18:37] [AppID 4000] Download item 2 requested by app\n"
        "[2024-12-30 20:18:38] [AppID 4000] Update canceled: Failed to initialize depot 4000, manifest 9 "
        "(Missing decryption key) (Missing decryption key)\n"
        "[2024-12-30 20:18:38] [AppID 4000] Download item 2 result : Failure\n"
        "[2024-12-30 20:18:38] [AppID 4000] Download item 3 requested by app\n"
        "[2024-12-30 20:18:38] [AppID 4000] Download item 3 result : Locking Failed\n"
        "[2024-12-30 20:18:39] [AppID 4000] Download item 4 requested by app\n"
        "[2024-12-30 20:18:39] [AppID 4000] Failed to get item info: Access Denied\n";
    // Item 3 failed as well, but `Locking Failed` is no refusal, so it is left out. Item 4 has no
    // result line; its part runs to the end of the log.
    EXPECT_EQ(refused_items_in_log(log, {"1", "2", "3", "4"}), (std::vector<std::string>{"2", "4"}));
    // The log still holds the refusals of 2 and 4, but just the items asked about may be in the
    // answer.
    EXPECT_EQ(refused_items_in_log(log, {"1", "3"}), std::vector<std::string>{});
    EXPECT_EQ(refused_items_in_log("", {"1"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace bkf
