// The program's windowless mode, run as the user runs it.
#include <map>

#include "app_info.h"
#include "self_test_program.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(SelfTestProgram, ACompletedDownloadPrintsProgressAndTheFinalSnapshot)
{
    const ProgramResult run = run_program({"--self-test", item_url("5001")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\"jobId\""), std::string::npos);
    EXPECT_NE(run.out.find("state=completed phase=completed progress=100.0 access=supported"),
              std::string::npos)
        << run.out;
    const auto final_json = nlohmann::ordered_json::parse(run.out.substr(run.out.rfind("\n{") + 1));
    EXPECT_EQ(final_json["state"], "completed");
    EXPECT_EQ(final_json["downloadPath"], (game_folder() / "5001 - Green Hills").string());
    EXPECT_TRUE(fs::exists(game_folder() / "5001 - Green Hills" / "maps" / "hills.bsp"));
}

TEST_F(SelfTestProgram, AnItemRefusedByItsMetadataExitsWithOne)
{
    const ProgramResult run = run_program({"--self-test=" + item_url("5010")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("state=failed phase=failed progress=0.0 access=banned"), std::string::npos)
        << run.out;
}

TEST_F(SelfTestProgram, ABrokenLanguageFileEndsTheStartWithItsSentenceBeforeAnyDownload)
{
    // Read beside the rest of the start, its error still comes out as the one sentence that ends it.
    write_file(program_data / "config" / "server.json", "{\"languages\": {");
    const ProgramResult run = run_program({"--self-test", item_url("5001")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("The language file " + (program_data / "config" / "server.json").string() +
                           " is not valid JSON. Remove it"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(game_folder()));
}

TEST_F(SelfTestProgram, CommandLineMistakesAndHelp)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        bool output_on_stdout;
    };
    const Case cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"--version"}, 0, true},
        {{"--self-test", item_url("5001"), "--version"}, 0, true},
        {{"--bogus"}, 2, false},
        {{"--self-test"}, 2, false},
        {{"--self-test", "https://example.invalid/nothing"}, 1, false},
        {{"--update-all", "--self-test", item_url("5001")}, 2, false},
        {{"--update-all", "extra"}, 2, false},
        {{"extra", "--self-test", item_url("5001")}, 2, false},
        {{"--with-required"}, 2, false},
        {{"--update-all", "--with-required"}, 2, false},
    };
    for (const Case& c : cases) {
        const ProgramResult run = run_program(c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.out.empty(), !c.output_on_stdout) << ::testing::PrintToString(c.args) << run.out;
    }
    // The usual forms: the help names every option; the version is the program's name and number.
    EXPECT_NE(run_program({"--help"}).out.find("  --version "), std::string::npos);
    EXPECT_NE(run_program({"--help"}).out.find("  --update-all "), std::string::npos);
    EXPECT_NE(run_program({"--help"}).out.find("  URL "), std::string::npos);
    EXPECT_EQ(run_program({"--version"}).out, "brackenfold " + std::string(app_version()) + "\n");
    const ProgramResult refused = run_program({"--self-test", "https://example.invalid/nothing"});
    EXPECT_NE(refused.err.find("The URL must be a valid public Steam Workshop item."), std::string::npos);
}

// Several addresses, and a collection (nested, with a loop back to itself): each item once, in
// order, and one summary at the end; the exit status says whether every item completed.
TEST_F(SelfTestProgram, SeveralAddressesAndACollectionEndWithOneSummary)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> completed;
        std::vector<std::pair<std::string, std::string>> failed;  // id, access
        int status;
        std::vector<std::string> up_to_date = {};
    };
    const Case cases[] = {
        {{"--self-test", item_url("7001")}, {"5001"}, {{"5010", "banned"}}, 1},
        // The item the first run finished is up to date: not downloaded again.
        {{"--self-test", item_url("5001"), "5001,nonsense"}, {}, {{"nonsense", ""}}, 1, {"5001"}},
    };
    for (const Case& c : cases) {
        const ProgramResult run = run_program(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::size_t at = run.out.rfind("\n{\n  \"summary\"");
        ASSERT_NE(at, std::string::npos) << run.out;
        const auto summary = nlohmann::json::parse(run.out.substr(at + 1))["summary"];
        EXPECT_EQ(summary["completed"].get<std::vector<std::string>>(), c.completed);
        std::vector<std::pair<std::string, std::string>> failed;
        for (const auto& entry : summary["failed"]) {
            failed.emplace_back(entry["id"], entry["access"]);
            EXPECT_FALSE(entry["message"].get<std::string>().empty()) << entry.dump();
        }
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(summary["upToDate"].get<std::vector<std::string>>(), c.up_to_date);
        EXPECT_TRUE(summary["notRun"].empty());
    }
    // Each item was downloaded once.
    EXPECT_EQ(steamcmd_runs().size(), 1U);
    EXPECT_TRUE(fs::exists(game_folder() / "5001 - Green Hills" / "maps" / "hills.bsp"));
}

// A collection headless runs through the queue as the window's does: the items of one game share
// one SteamCMD run, each failure keeps its reason, and the queue the window sees is left as it was.
TEST_F(SelfTestProgram, ACollectionOfOneGameRunsInOneSteamcmdRunAndLeavesTheQueueAsItWas)
{
    const ProgramResult run = run_program({"--self-test", item_url("7003")});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::size_t at = run.out.rfind("\n{\n  \"summary\"");
    ASSERT_NE(at, std::string::npos) << run.out;
    const auto summary = nlohmann::json::parse(run.out.substr(at + 1))["summary"];
    const std::vector<std::string> one_game = {"5401", "5402", "5403", "5404", "5405",
                                               "5406", "5407", "5408", "5409", "5410"};
    EXPECT_EQ(summary["completed"].get<std::vector<std::string>>(), one_game);
    std::map<std::string, std::string> failed;
    for (const auto& entry : summary["failed"]) {
        failed[entry["id"]] = entry["access"];
    }
    EXPECT_EQ(failed,
              (std::map<std::string, std::string>{{"5008", "license_required"}, {"5011", "private"}}));
    const auto runs = steamcmd_runs();
    ASSERT_FALSE(runs.empty());
    for (const std::string& id : one_game) {
        std::size_t runs_of_item = 0;
        for (const auto& one : runs) {
            runs_of_item += one.dump().find("\"" + id + "\"") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(runs_of_item, 1U) << id;
        EXPECT_NE(runs.front().dump().find("\"" + id + "\""), std::string::npos) << id;
    }
    const auto queue =
        nlohmann::json::parse(read_file(program_data / "config" / "download_queue.json"), nullptr, false);
    EXPECT_TRUE(queue.is_discarded() || queue.value("entries", nlohmann::json::array()).empty())
        << queue.dump();
}

// --with-required: each item comes with the items it requires that the library does not hold as
// Steam has them, in one SteamCMD run with it; a nested chain with a loop back ends; a private
// required item is reported as such and fails nothing; a collection's items bring theirs too.
TEST_F(SelfTestProgram, RequiredItemsComeWithTheirItemInItsSteamcmdRun)
{
    ASSERT_EQ(run_program({"--self-test", item_url("5001")}).status, 0);
    const std::size_t runs_before = steamcmd_runs().size();
    const auto summary_of = [](const ProgramResult& run) {
        const std::size_t at = run.out.rfind("\n{\n  \"summary\"");
        return at == std::string::npos ? nlohmann::json()
                                       : nlohmann::json::parse(run.out.substr(at + 1))["summary"];
    };
    const auto required = [](const nlohmann::json& summary) {
        std::vector<std::pair<std::string, std::string>> list;
        for (const auto& entry : summary["required"]) {
            list.emplace_back(entry["id"], entry["requiredBy"]);
        }
        return list;
    };
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // One already current in the library, one missing: only the missing one is fetched.
    const ProgramResult two = run_program({"--self-test", "--with-required", item_url("5501")});
    EXPECT_EQ(two.status, 0) << two.out << two.err;
    const nlohmann::json first = summary_of(two);
    EXPECT_EQ(first["completed"], nlohmann::json::array({"5501", "5502"})) << two.out;
    EXPECT_EQ(first["upToDate"], nlohmann::json::array({"5001"}));
    EXPECT_EQ(required(first), (Pairs{{"5001", "5501"}, {"5502", "5501"}}));
    EXPECT_EQ(first["requiredFailed"], nlohmann::json::array());
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), runs_before + 1);
    const std::string shared = runs.back().dump();
    EXPECT_NE(shared.find("\"5501\""), std::string::npos) << shared;
    EXPECT_NE(shared.find("\"5502\""), std::string::npos) << shared;
    EXPECT_EQ(shared.find("\"5001\""), std::string::npos) << shared;

    // A collection: a chain that loops back to its start, and a private required item.
    const ProgramResult collection = run_program({"--self-test", "--with-required", item_url("7004")});
    EXPECT_EQ(collection.status, 0) << collection.out << collection.err;
    const nlohmann::json second = summary_of(collection);
    EXPECT_EQ(second["completed"], nlohmann::json::array({"5503", "5506", "5504", "5505"})) << collection.out;
    EXPECT_EQ(second["failed"], nlohmann::json::array());
    EXPECT_EQ(required(second), (Pairs{{"5504", "5503"}, {"5011", "5506"}, {"5505", "5504"}}));
    ASSERT_EQ(second["requiredFailed"].size(), 1U) << second.dump();
    EXPECT_EQ(second["requiredFailed"][0]["id"], "5011");
    EXPECT_EQ(second["requiredFailed"][0]["access"], "private");
    EXPECT_FALSE(second["requiredFailed"][0]["message"].get<std::string>().empty());
}

// An argument that names a file stands for the address in it: an Internet shortcut (its URL= line),
// as Windows' "Open with" hands one over, or a text file of links.
TEST_F(SelfTestProgram, AShortcutOrAFileOfLinksStandsForItsAddresses)
{
    const fs::path shortcut = sandbox / "Green Hills.url";
    write_file(shortcut, "[InternetShortcut]\r\nURL=" + item_url("5001") + "\r\nIconIndex=0\r\n");
    const ProgramResult one = run_program({"--self-test", shortcut.string()});
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    EXPECT_NE(one.out.find("\"state\": \"completed\""), std::string::npos) << one.out;

    const fs::path links = sandbox / "links.txt";
    write_file(links, item_url("5401") + "\n" + item_url("5402") + "\n");
    const ProgramResult two = run_program({"--self-test", links.string()});
    EXPECT_EQ(two.status, 0) << two.out << two.err;
    const std::size_t at = two.out.rfind("\n{\n  \"summary\"");
    ASSERT_NE(at, std::string::npos) << two.out;
    EXPECT_EQ(nlohmann::json::parse(two.out.substr(at + 1))["summary"]["completed"],
              nlohmann::json::array({"5401", "5402"}));
}

}  // namespace
}  // namespace bkf::test
