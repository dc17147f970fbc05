// One program per data folder: a second self-test started while one runs in the same data folder
// ends at once with a sentence and touches nothing, and the first completes with its library whole.
#include "self_test_program.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* ANOTHER_INSTANCE_RUNNING =
    "Brackenfold is already running with this data folder. Close the other Brackenfold first, then try "
    "again.\n";

TEST_F(SelfTestProgram, ASecondProgramOnTheSameDataFolderEndsAtOnceAndTheFirstCompletes)
{
    ProgramRun first({"--self-test", item_url("5015")});
    // The first prints its first snapshot only after it has taken the data folder.
    ASSERT_TRUE(wait_for([&] { return first.out().find("\"jobId\"") != std::string::npos; }, 30s))
        << first.err();

    // The same item (whose SteamCMD copy would collide) and another item (whose library entry
    // would be lost).
    for (const std::string id : {"5015", "5001"}) {
        SCOPED_TRACE(id);
        const auto started = std::chrono::steady_clock::now();
        const ProgramResult second = run_program({"--self-test", item_url(id)});
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(second.err, ANOTHER_INSTANCE_RUNNING);
        EXPECT_EQ(second.out, "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }

    EXPECT_EQ(first.wait(60s), 0) << first.out() << first.err();
    // The data folder is free again once the first has ended.
    const ProgramResult after = run_program({"--self-test", item_url("5001")});
    EXPECT_EQ(after.status, 0) << after.out << after.err;

    const nlohmann::json index =
        nlohmann::json::parse(read_file(program_data / "config" / "library_index.json"));
    const nlohmann::json& items = index["games"]["app:4000"]["items"];
    EXPECT_TRUE(items.contains("5015")) << index.dump(2);
    EXPECT_TRUE(items.contains("5001")) << index.dump(2);
    EXPECT_EQ(steamcmd_runs().size(), 2u);
}

}  // namespace
}  // namespace bkf::test
