// Downloads that end failed: what the session says, what stays on disk and how many SteamCMD runs
// it took.
#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;

class PipelineFailure : public PipelineTest {
protected:
    // Nothing of the item is left in the output area or in SteamCMD's content folder.
    void expect_nothing_left(const std::string& id)
    {
        EXPECT_FALSE(fs::exists(game_folder())) << "the game folder of a failed first download stays";
        EXPECT_FALSE(path_exists_or_link(runtime / "steamapps/workshop/content/4000" / id));
        const nlohmann::json index = config_file("library_index.json");
        EXPECT_TRUE(index.is_null() || !index["games"].contains("app:4000")) << index.dump();
        EXPECT_TRUE(config_file("game_routes.json").is_null());
    }
    static bool path_exists_or_link(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }
};

TEST_F(PipelineFailure, LockFailuresStopAfterTheThirdRun)
{
    const auto snapshot = download("5003");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["phase"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    EXPECT_EQ(snapshot["access"]["message"], manager->t("unknownAccess"));
    EXPECT_NE(snapshot["diagnostics"]["lastError"].get<std::string>().find("Locking Failed"),
              std::string::npos);
    EXPECT_EQ(snapshot["phaseMessage"], snapshot["diagnostics"]["lastError"]);
    EXPECT_TRUE(snapshot["downloadPath"].is_null());
    EXPECT_EQ(steamcmd_runs().size(), 3u);
    expect_nothing_left("5003");
}

TEST_F(PipelineFailure, ADirectFileRefusedWith403MeansALicenceIsNeeded)
{
    const auto snapshot = download("5006");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "license_required");
    EXPECT_EQ(snapshot["access"]["message"], manager->t("licenseRequiredAccess"));
    EXPECT_EQ(snapshot["phaseMessage"], manager->t("licenseRequiredAccess"));
    EXPECT_NE(snapshot["diagnostics"]["lastError"].get<std::string>().find("403 Client Error"),
              std::string::npos);
    EXPECT_EQ(steamcmd_runs().size(), 2u);
    expect_nothing_left("5006");
}

TEST_F(PipelineFailure, ADirectFileCutOffMidBodyLeavesNothingBehind)
{
    const auto snapshot = download("5007");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    EXPECT_FALSE(snapshot["diagnostics"]["lastError"].get<std::string>().empty());
    EXPECT_EQ(steamcmd_runs().size(), 2u);
    expect_nothing_left("5007");
}

TEST_F(PipelineFailure, AMissingLicenceIsToldByTheWorkshopLogsCauseLine)
{
    const auto snapshot = download("5008");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "license_required");
    EXPECT_EQ(snapshot["access"]["message"], manager->t("licenseRequiredAccess"));
    EXPECT_EQ(steamcmd_runs().size(), 1u);  // no reset: the failure is explained
    EXPECT_FALSE(fs::exists(output / "Licensed Game"));
}

struct LoginCase {
    const char* name;
    std::string username;
    std::string password;
    std::string sentence_key;  // the one sentence that says what went wrong and how to mend it
};

class AccountLoginFailure : public PipelineTest, public ::testing::WithParamInterface<LoginCase> {};

// A login that went wrong is told as what it is, never as a missing licence; the status keeps
// "Retry With Steam" at hand, where the account dialog mends it.
TEST_P(AccountLoginFailure, EndsWithTheSentenceThatSaysWhatTheAccountNeeds)
{
    const LoginCase& c = GetParam();
    manager->set_steam_account(c.username, c.password);
    const auto snapshot = download("5008");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "license_required");
    EXPECT_EQ(snapshot["phaseMessage"], manager->t(c.sentence_key)) << snapshot.dump(2);
    EXPECT_EQ(snapshot["access"]["message"], manager->t(c.sentence_key));
    EXPECT_EQ(snapshot.dump().find(SECRET_PASSWORD), std::string::npos);
    EXPECT_EQ(read_file(record).find(SECRET_PASSWORD), std::string::npos);
    EXPECT_FALSE(fs::exists(output / "Licensed Game"));
}

INSTANTIATE_TEST_SUITE_P(
    Logins, AccountLoginFailure,
    ::testing::Values(
        LoginCase{"EmailGuardWithoutCode", "guard-email", SECRET_PASSWORD, "guardCodeNeededEmail"},
        LoginCase{"MobileGuardWithoutCode", "guard-mobile", SECRET_PASSWORD, "guardCodeNeededApp"},
        LoginCase{"RefusedPassword", "refused", SECRET_PASSWORD, "steamPasswordRefused"},
        LoginCase{"NoPasswordAndNothingCached", "owner", "", "steamPasswordNeeded"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Retry With Steam" after Steam refused the item to an anonymous user: the retry starts with the
// account, not with another anonymous run that is known to fail.
TEST_F(PipelineFailure, ARetryAfterTheLicenceVerdictStartsWithTheAccount)
{
    const auto refused = download("5008");
    EXPECT_EQ(refused["access"]["status"], "license_required");
    ASSERT_EQ(steamcmd_runs().size(), 1u);

    manager->set_steam_account("owner", SECRET_PASSWORD);
    const auto retried = download("5008");
    EXPECT_EQ(retried["state"], "completed") << retried.dump(2);
    const auto runs = steamcmd_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]["login"], "owner");
}

// A refused Steam Guard code ends with a sentence that says so, and SteamCMD's own words after it.
// A SteamCMD that cannot be started (a broken copy, another system's files) ends the download at
// once with the system's text naming it, without a second try, and leaves nothing behind.
TEST_F(PipelineFailure, ASteamCmdThatCannotBeStartedEndsTheDownloadAtOnce)
{
    const fs::path steamcmd = runtime / std::string(steamcmd_executable_name());
    write_file(steamcmd, "not a program\n");
    fs::permissions(steamcmd, fs::perms::owner_read | fs::perms::owner_write);
    const std::string job = manager->start_download(item_url("5001"))["jobId"];
    const auto snapshot = wait_until_ended(job, std::chrono::seconds(20));
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    const std::string last_error = snapshot["diagnostics"]["lastError"];
    EXPECT_NE(last_error.find(steamcmd_executable_name()), std::string::npos) << last_error;
    EXPECT_EQ(snapshot["phaseMessage"], last_error);
    EXPECT_TRUE(steamcmd_runs().empty());
    expect_nothing_left("5001");
}

TEST_F(PipelineFailure, ARefusedGuardCodeIsToldInASentence)
{
    manager->set_steam_account("guard-email", SECRET_PASSWORD, "WRONG");
    const auto snapshot = download("5008");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "license_required");
    const std::string message = snapshot["phaseMessage"];
    EXPECT_TRUE(message.starts_with(manager->t("guardCodeRefused") + " (")) << message;
    EXPECT_NE(message.find("Not logged on"), std::string::npos) << message;
    EXPECT_EQ(snapshot.dump().find("WRONG"), std::string::npos);
}

struct RefusedCase {
    const char* name;
    std::string id;
    std::string status;
    std::string text_key;
};

class RefusedByMetadata : public PipelineTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedByMetadata, EndsWithoutAnySteamCmdRun)
{
    const RefusedCase& c = GetParam();
    const auto snapshot = download(c.id);
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["phase"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], c.status);
    EXPECT_EQ(snapshot["access"]["message"], manager->t(c.text_key));
    EXPECT_EQ(snapshot["phaseMessage"], manager->t(c.text_key));
    EXPECT_FALSE(snapshot["item"]["title"].get<std::string>().empty());
    EXPECT_TRUE(steamcmd_runs().empty());
    EXPECT_FALSE(fs::exists(game_folder()));
}

INSTANTIATE_TEST_SUITE_P(Items, RefusedByMetadata,
                         ::testing::Values(RefusedCase{"Banned", "5010", "banned", "bannedItem"},
                                           RefusedCase{"NotPublic", "5011", "private", "privateItem"},
                                           RefusedCase{"ZeroKilobytes", "5012", "restricted",
                                                       "zeroKbRestricted"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bkf::test
