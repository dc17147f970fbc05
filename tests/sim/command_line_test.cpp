// SteamCMD's command line as the fake reads it, and the masking of secrets in the run record.
#include "fake_steamcmd/command_line.h"
#include "sim_test_support.h"

namespace bkf::sim::test {
namespace {

using Args = std::vector<std::string>;

// The plus opens a command and is left out of its name. The eight words here make four commands,
// and "+quit" ends up with empty values because nothing follows it.
TEST(CommandLineTest, EveryPlusWordStartsACommandWithTheValuesAfterIt)
{
    const auto commands = parse_command_line(
        {"+@NoPromptForPassword", "1", "+login", "ana", "+workshop_download_item", "4000", "3001", "+quit"});
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].name, "@NoPromptForPassword");
    EXPECT_EQ(commands[0].values, Args{"1"});
    EXPECT_EQ(commands[1].name, "login");
    EXPECT_EQ(commands[1].values, Args{"ana"});
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(commands[2].values, (Args{"4000", "3001"}));
    EXPECT_EQ(commands[3].name, "quit");
    EXPECT_TRUE(commands[3].values.empty());
}

TEST(CommandLineTest, PasswordsAndGuardCodesAreMasked)
{
    struct Case {
        Args args;
        Args masked;
    };
    // After "+login" the first value, the account name, stays readable and whatever follows it is
    // masked: "ana", "pw", "CODE" becomes "ana", "***", "***". With only a name there is nothing
    // to mask. The number of words stays the same, so tests can find a masked word by its index.
    const Case cases[] = {
        {{"+login", "anonymous", "+quit"}, {"+login", "anonymous", "+quit"}},
        {{"+login", "ana", "s3cret pass", "+quit"}, {"+login", "ana", "***", "+quit"}},
        {{"+set_steam_guard_code", "K7PQ2", "+login", "ana", "pw", "CODE"},
         {"+set_steam_guard_code", "***", "+login", "ana", "***", "***"}},
        {{"+@NoPromptForPassword", "1", "+login", "ana"}, {"+@NoPromptForPassword", "1", "+login", "ana"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(masked_arguments(c.args), c.masked);
    }
}

TEST(CommandLineTest, ConsoleLineSplitsIntoWords)
{
    // The two spaces after the command must not produce an empty value.
    const auto command = parse_console_command("workshop_download_item  4000 3001");
    EXPECT_EQ(command.name, "workshop_download_item");
    EXPECT_EQ(command.values, (Args{"4000", "3001"}));
}

}  // namespace
}  // namespace bkf::sim::test
