// The Steam password and Guard code: handed to SteamCMD and to nothing else. Whatever the login
// goes through (a code given beforehand, SteamCMD's two-factor prompt, its password prompt), neither
// is found in anything the program wrote, printed or showed, nor on SteamCMD's command line.
#include "pipeline_fixture.h"
#include "platform/folder_opener.h"
#include "self_test_program.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* GOOD_CODE = "AB12C";  // the email account's code in the catalog
constexpr const char* WRONG_CODE = "QX7W9";

struct AccountScenario {
    const char* name;
    std::string username;
    std::string guard_code;
    std::string state;  // how the download ends
};

void PrintTo(const AccountScenario& c, std::ostream* out)
{
    *out << c.name;
}

class SteamAccountSecrets : public SelfTestProgram, public ::testing::WithParamInterface<AccountScenario> {
protected:
    // Every file under the sandbox (data root, runtime folder, output root, the simulator's record)
    // that holds the text.
    std::vector<std::string> files_holding(const std::string& secret) const
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(sandbox.path(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file() && !it->is_symlink() &&
                read_file(it->path()).find(secret) != std::string::npos) {
                found.push_back(it->path().string());
            }
        }
        return found;
    }
};

TEST_P(SteamAccountSecrets, AreFoundNowhereTheProgramWrote)
{
    const AccountScenario& c = GetParam();
    env.push_back(std::make_unique<ScopedEnv>("BKF_STEAM_USERNAME", c.username));
    env.push_back(std::make_unique<ScopedEnv>("BKF_STEAM_PASSWORD", SECRET_PASSWORD));
    env.push_back(std::make_unique<ScopedEnv>("BKF_STEAM_GUARD_CODE", c.guard_code));

    const ProgramResult run = run_program({"--self-test", item_url("5008")});
    const std::string out = run.out;
    const std::size_t final_at = out.rfind("\n{");
    ASSERT_NE(final_at, std::string::npos) << out << run.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(out.substr(final_at + 1))["state"], c.state) << out;
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 2u);  // anonymous, then the account
    EXPECT_EQ(runs[1]["login"], c.username);

    std::vector<std::string> secrets = {SECRET_PASSWORD};
    if (!c.guard_code.empty()) {
        secrets.push_back(c.guard_code);
    }
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret.size() == c.guard_code.size() ? "the Guard code" : "the password");
        EXPECT_EQ(out.find(secret), std::string::npos) << "on standard output";
        EXPECT_EQ(run.err.find(secret), std::string::npos) << "on standard error";
        EXPECT_TRUE(files_holding(secret).empty()) << ::testing::PrintToString(files_holding(secret));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logins, SteamAccountSecrets,
    ::testing::Values(AccountScenario{"PasswordOnly", "owner", "", "completed"},
                      AccountScenario{"CodeGivenBeforehand", "guard-email", GOOD_CODE, "completed"},
                      AccountScenario{"TwoFactorPromptWithoutCode", "guard-mobile", "", "failed"},
                      AccountScenario{"TwoFactorPromptAnsweredWithAWrongCode", "guard-mobile", WRONG_CODE,
                                      "failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The password travels to SteamCMD through its own password prompt, so no other program on the
// machine can read it from SteamCMD's command line (/proc/PID/cmdline, the process list).
TEST_F(SelfTestProgram, ThePasswordIsTypedAtSteamCmdsPromptNotPutOnItsCommandLine)
{
    env.push_back(std::make_unique<ScopedEnv>("BKF_STEAM_USERNAME", "owner"));
    env.push_back(std::make_unique<ScopedEnv>("BKF_STEAM_PASSWORD", SECRET_PASSWORD));

    const ProgramResult run = run_program({"--self-test", item_url("5008")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 2u);
    const std::vector<std::string> args = runs[1]["args"];
    const std::vector<std::string> expected = {"+login", "owner", "+workshop_download_item",
                                               "4100",   "5008",  "+quit"};
    EXPECT_EQ(args, expected);
}

// A run that logs in after typing the password but then fails for no stated reason stays an
// unexplained failure: the answered prompt is no sign of a refused login.
TEST_F(PipelineTest, AnAnsweredPasswordPromptIsNoEvidenceOfARefusedLogin)
{
    SKIP_WITHOUT_SH_STAND_IN();
    manager->set_steam_account("owner", SECRET_PASSWORD);
    use_stand_in(
        "if [ \"$2\" = anonymous ]; then\n"
        "  echo \"Update canceled: Failed to initialize depot (Missing decryption key)\"\n"
        "  echo \"ERROR! Download item $5 failed (Failure).\"\n"
        "  exit 1\n"
        "fi\n"
        "if [ \"$3\" = +workshop_download_item ]; then\n"
        "  printf 'password:'\n"
        "  read typed\n"
        "fi\n"
        "echo \"Logging in user '$2' to Steam Public...OK\"\n"
        "echo \"ERROR! Download item $5 failed (Failure).\"\n"
        "exit 1\n");
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "unknown") << snapshot.dump(2);
    EXPECT_EQ(snapshot.dump().find(SECRET_PASSWORD), std::string::npos);
}

// An account given through the environment reaches SteamCMD only as it must (the name on its command
// line, the password typed at its prompt): no child finds the account's variables in its
// environment, where any program on the machine could read them.
TEST_F(PipelineTest, NoChildInheritsTheAccountsVariables)
{
    SKIP_WITHOUT_SH_STAND_IN();
    const std::vector<std::pair<const char*, std::string>> variables = {
        {"BKF_STEAM_USERNAME", "owner"},        {"BKF_STEAM_PASSWORD", SECRET_PASSWORD},
        {"BKF_STEAM_GUARD_CODE", "Q7W2X"},      {"STEAM_USERNAME", "owner"},
        {"STEAM_PASSWORD", "pw-second-secret"}, {"STEAM_GUARD_CODE", "K4L9P"}};
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const auto& [name, value] : variables) {
        scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    manager = make_manager();
    ASSERT_EQ(manager->_steam_account_profile().password, SECRET_PASSWORD);
    const fs::path seen = sandbox / "environment-seen";
    use_stand_in("env > \"" + seen.string() +
                 "\"\n"
                 "echo \"ERROR! Download item $5 failed (Failure).\"\n"
                 "exit 1\n");
    download("5001");
    const std::string environment = read_file(seen);
    ASSERT_NE(environment.find("BKF_SIM_CATALOG="), std::string::npos);  // the rest is passed on
    for (const auto& [name, value] : variables) {
        EXPECT_EQ(environment.find(std::string(name) + "="), std::string::npos) << name;
        EXPECT_EQ(environment.find(value == "owner" ? "=owner" : value), std::string::npos) << name;
    }

    // The file manager, started through a stand-in xdg-open on the PATH, sees none of them either.
    const fs::path bin = sandbox / "bin";
    const fs::path opened = sandbox / "opener-environment";
    write_file(bin / "xdg-open", "#!/bin/sh\nenv > \"" + opened.string() + ".part\"\nmv \"" +
                                     opened.string() + ".part\" \"" + opened.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    system_folder_opener()(sandbox.path());
    ASSERT_TRUE(wait_for([&] { return fs::exists(opened); }));
    const std::string opener_environment = read_file(opened);
    for (const auto& [name, value] : variables) {
        EXPECT_EQ(opener_environment.find(std::string(name) + "="), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace bkf::test
