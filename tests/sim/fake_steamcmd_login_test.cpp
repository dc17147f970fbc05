// The fake SteamCMD's logins: accounts, Steam Guard prompts, the password prompt, cached credentials,
// and that a password or a code never shows up anywhere.
#include <fstream>
#include <sstream>

#include "fake_steamcmd_fixture.h"

namespace bkf::sim::test {
namespace {

using nlohmann::json;

// Distinctive enough that finding it in an output or a file means it leaked, which the last test
// relies on.
constexpr const char* PASSWORD = "Tr0ub4dor&3-unique";

// The words in `before` come ahead of "+login", so a guard code is set before the login needs it.
// They also shift the indexes in the record: the password is word 2 without them, and word 4 after
// a guard code command, whose code is word 1.
std::vector<std::string> account_download(const std::string& name, const std::string& item,
                                          const std::vector<std::string>& before = {})
{
    std::vector<std::string> args = before;
    // c_str() gives the braced list one element type; string literals and std::string objects
    // could not be mixed in it.
    for (const std::string word :
         {"+login", name.c_str(), PASSWORD, "+workshop_download_item", "4000", item.c_str(), "+quit"}) {
        args.push_back(word);
    }
    return args;
}

// The console's last line (after the last line end): a prompt waiting for an answer.
std::string pending_line(const std::string& output)
{
    const auto end = output.rfind('\n');
    // An output that ends with a line end gives an empty string, since nothing is pending then.
    return end == std::string::npos ? output : output.substr(end + 1);
}

TEST_F(FakeSteamCmdTest, MissingKeyForAnonymousButSuccessForAnAccount)
{
    auto result = run(anonymous_download("3004"));
    EXPECT_NE(result.output.find("failed (Failure)"), std::string::npos);

    // The same item in the same folder now succeeds, so only the kind of login makes the
    // difference.
    result = run(account_download("buyer", "3004"));
    EXPECT_TRUE(
        contains_in_order(result.output, {"Logging in user 'buyer' to Steam Public...OK\n",
                                          "Waiting for user info...OK\n", "Success. Downloaded item 3004"}))
        << result.output;
    const auto record = last_record();
    EXPECT_EQ(record["login"], "buyer");
    // Words 0 and 1 are "+login" and the account name; word 2 is the masked password.
    EXPECT_EQ(record["args"][2], "***");
    EXPECT_EQ(record["downloads"][0]["outcome"], "success");
}

TEST_F(FakeSteamCmdTest, SteamGuardPromptsWaitWithoutALineEndForTheRightCode)
{
    struct Case {
        const char* name;
        std::string prompt;
        std::string answer;
        std::string after_prompt;
        bool delivered;
    };
    const Case cases[] = {
        {"ana", "Steam Guard code:", "K7PQ2", "OK\n", true},
        {"ana", "Steam Guard code:", "WRONG", "FAILED (Account Logon Denied)\n", false},
        {"mo", "Two-factor code:", "55821", "OK\n", true},
        {"mo", "Two-factor code:", "00000", "FAILED (Account logon denied, need two-factor code)\n", false},
    };
    for (const auto& c : cases) {
        // The parentheses make a std::string first; two plain character pointers cannot be added.
        SCOPED_TRACE(c.name + (" " + c.answer));
        // A right code delivers the item, and the wrong code in the next case must not find that
        // folder still there.
        fs::remove_all(workshop);
        auto child = start(account_download(c.name, "3001"));
        ASSERT_TRUE(child->wait_for_output(c.prompt));
        // Nothing may follow the prompt, not even a line end. A program that reads only complete
        // lines would not notice that it is being asked.
        EXPECT_EQ(pending_line(child->output()), c.prompt);
        child->write_input(c.answer + "\n");
        ASSERT_TRUE(child->wait_exit());
        // The verdict follows the prompt directly, so the answer is not echoed between them.
        EXPECT_NE(child->output().find(c.prompt + c.after_prompt), std::string::npos) << child->output();
        EXPECT_EQ(fs::exists(content("3001")), c.delivered);
    }
}

TEST_F(FakeSteamCmdTest, EmailGuardExplanationNeverHoldsThePhraseOnOneCompleteLine)
{
    auto child = start(account_download("ana", "3001"));
    ASSERT_TRUE(child->wait_for_output("Steam Guard code:"));
    const auto output = child->output();
    EXPECT_TRUE(contains_in_order(
        output, {"Please check your email for the message from Steam, and enter the Steam Guard\n",
                 " code from that message.\n"}));
    // Cutting at the last line end leaves out the waiting prompt, the one place where the phrase
    // belongs. The explanation breaks its text between "Steam Guard" and " code", so no complete
    // line holds the phrase, whatever its case.
    for (const auto& line : split_lines(output.substr(0, output.rfind('\n')))) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(lower.find("steam guard code"), std::string::npos) << line;
    }
}

TEST_F(FakeSteamCmdTest, GuardCodeGivenOnTheCommandLineSkipsThePrompt)
{
    // run() closes the input without sending anything, so a prompt would have failed. Success
    // means the code came from the command line.
    const auto result = run(account_download("ana", "3001", {"+set_steam_guard_code", "K7PQ2"}));
    EXPECT_EQ(result.output.find("Steam Guard code:"), std::string::npos);
    EXPECT_NE(result.output.find("Success. Downloaded item 3001"), std::string::npos);
    const auto record = last_record();
    EXPECT_EQ(record["args"][1], "***");
    EXPECT_EQ(record["guard_code_given"], true);
}

TEST_F(FakeSteamCmdTest, GuardPromptFailsWhenInputCloses)
{
    // The empty input ends at once. The prompt takes that as a failed login, and the download
    // after it is then refused, which gives exit code 1.
    const auto result = run(account_download("mo", "3001"));
    EXPECT_NE(result.output.find("Two-factor code:FAILED"), std::string::npos);
    EXPECT_NE(result.output.find("ERROR! Not logged on."), std::string::npos);
    EXPECT_EQ(result.status.code, 1);
}

TEST_F(FakeSteamCmdTest, PhoneConfirmationWaitsThenLogsIn)
{
    // The account needs 2 polls in the catalog: the first prints the waiting line alone and the
    // second ends it with "OK". No input takes part in it.
    const auto result = run(account_download("phone", "3001"));
    EXPECT_TRUE(contains_in_order(
        result.output,
        {"Please confirm the login in the Steam Mobile app on your phone.\n", "Waiting for confirmation...\n",
         "Waiting for confirmation...OK\n", "Success. Downloaded item 3001"}))
        << result.output;
}

TEST_F(FakeSteamCmdTest, PasswordPromptThenCachedCredentialsOnTheNextRun)
{
    auto child = start({"+login", "buyer", "+workshop_download_item", "4000", "3001", "+quit"});
    ASSERT_TRUE(child->wait_for_output("password:"));
    EXPECT_EQ(pending_line(child->output()), "password:");
    child->write_input(std::string(PASSWORD) + "\n");
    // The first run has to be over before the second starts, since the second depends on what it
    // left in the runtime folder.
    ASSERT_TRUE(child->wait_exit());
    EXPECT_NE(child->output().find("password:Logging in user 'buyer' to Steam Public...OK\n"),
              std::string::npos);

    // With the prompt switched off and no password given, only credentials kept from the first run
    // can log in. The refusal test below shows the same command failing for an account without
    // them.
    const auto result = run({"+@NoPromptForPassword", "1", "+login", "buyer", "+quit"});
    EXPECT_TRUE(contains_in_order(
        result.output, {"\"@NoPromptForPassword\" = \"1\"\n", "Logging in user 'buyer' to Steam Public...\n",
                        "Using cached credentials. . .\n", "Logged in OK\n"}))
        << result.output;
    EXPECT_EQ(result.status.code, 0);
}

TEST_F(FakeSteamCmdTest, LoginRefusals)
{
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    };
    // The cases run in one runtime folder, so a refused login must leave no cached credentials:
    // "stranger" is still asked for a password in the second case. The "\n" there is an empty
    // password, which is refused as invalid.
    const Case cases[] = {
        {{"+@NoPromptForPassword", "1", "+login", "stranger", "+quit"},
         "",
         "Logging in user 'stranger' to Steam Public...FAILED (No cached credentials and "
         "@NoPromptForPassword is set)\n"},
        {{"+login", "stranger", "+quit"},
         "\n",
         "password:Logging in user 'stranger' to Steam Public...FAILED (Invalid Password)\n"},
        {{"+login", "refused", PASSWORD, "+quit"},
         "",
         "Logging in user 'refused' to Steam Public...FAILED (Invalid Password)\n"},
        {{"+login", "busy", PASSWORD, "+quit"},
         "",
         "Logging in user 'busy' to Steam Public...FAILED (Rate Limit Exceeded)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto result = run(c.args, c.input);
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
        EXPECT_EQ(result.status.code, 1);
    }
}

TEST_F(FakeSteamCmdTest, PasswordAndGuardCodeNeverAppearInOutputRecordLogsOrFiles)
{
    std::string outputs;
    // The five runs bring in the secrets by different ways: a password as an argument, accepted
    // and refused, a password typed at the prompt, a code as an argument, and a wrong code typed
    // at the prompt.
    outputs += run(account_download("buyer", "3001")).output;
    outputs += run(account_download("refused", "3001")).output;
    outputs += run({"+login", "typed", "+quit"}, std::string(PASSWORD) + "\n").output;
    outputs += run(account_download("ana", "3001", {"+set_steam_guard_code", "K7PQ2"})).output;
    outputs += run(account_download("ana", "3001"), "WRONGCODE\n").output;

    for (const std::string secret : {PASSWORD, "K7PQ2", "WRONGCODE"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(outputs.find(secret), std::string::npos);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            // The catalog is left out because the test itself writes the guard code into it.
            // Everything else in the sandbox is searched, including the logs, the run record and
            // whatever a login keeps.
            if (entry.is_regular_file() && entry.path() != dir / "catalog.json") {
                EXPECT_EQ(bkf::test::read_file(entry.path()).find(secret), std::string::npos) << entry.path();
            }
        }
    }
    // One line for each run shows that the record was really written, so the search above had
    // something to look through.
    EXPECT_EQ(records().size(), 5u);
}

}  // namespace
}  // namespace bkf::sim::test
