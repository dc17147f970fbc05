// The manager's own operations: text lookup, the Steam account, refusals, unknown sessions and the
// default output root. Downloads themselves are covered by the integration tests.
#include "engine/download_manager.h"
#include "i18n/language_store.h"
#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::write_file;

// Gives each test a sandbox with its own data folder, a small language file and none of the Steam
// variables set. The language file has one English text and an empty Spanish table, so a test can
// tell texts of the file from built-in ones.
class DownloadManagerTest : public test::SandboxTest {
protected:
    DownloadManagerTest()
    {
        // These variables take precedence over the saved account, so values from the environment
        // of whoever runs the tests would change the results.
        for (const char* name : {"BKF_STEAM_USERNAME", "STEAM_USERNAME", "BKF_STEAM_PASSWORD",
                                 "STEAM_PASSWORD", "BKF_STEAM_GUARD_CODE", "STEAM_GUARD_CODE"}) {
            env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        write_file(data / "config" / "server.json",
                   R"({"default": "en", "languages": {"en": {"failedStatus": "It failed."}, "es": {}}})");
    }
    // A test calls this itself, after setting variables or writing the account file, because a
    // manager made in the constructor would exist before them.
    std::unique_ptr<DownloadManager> make_manager()
    {
        auto store = std::make_shared<LanguageStore>(data / "config" / "server.json");
        return std::make_unique<DownloadManager>(store, sandbox / "runtime", sandbox / "out", data);
    }
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // Member initialisers run before the constructor body, so the body can already use this path
    // although it is declared further down.
    fs::path data = sandbox / "data";
};

TEST_F(DownloadManagerTest, TextsLayerBuiltInTablesUnderTheLanguageFile)
{
    auto manager = make_manager();
    EXPECT_EQ(manager->t("failedStatus"), "It failed.");  // the language file wins
    EXPECT_EQ(manager->t("completedStatus"), "Download completed.");
    // A key that neither layer knows comes back as its own text.
    EXPECT_EQ(manager->t("noSuchKey"), "noSuchKey");
    EXPECT_EQ(manager->phase_message("downloading"), "Downloading files...");
    // An unknown phase is shown with the text of failedStatus, here in the wording of the language
    // file.
    EXPECT_EQ(manager->phase_message("no_such_phase"), "It failed.");
    EXPECT_NE(manager->t("completedStatus", "es"), "Download completed.");  // built-in Spanish
}

TEST_F(DownloadManagerTest, EachTextIsTheOneOfTheMergedTable)
{
    auto manager = make_manager();
    // t() looks up a single text while texts() merges a whole table, and the two must agree on
    // each key. The language fr is included because the language file has no table for it.
    for (const char* language : {"en", "es", "fr"}) {
        const nlohmann::ordered_json all = manager->texts(language);
        for (const auto& [key, text] : all.items()) {
            EXPECT_EQ(manager->t(key, language), text.get<std::string>()) << language << " " << key;
        }
    }
}

TEST_F(DownloadManagerTest, AccountComesFromTheFirstVariableThatIsSetThenTheSavedName)
{
    write_file(data / "config" / "steam_account.json", R"({"username": "saved"})");
    {
        auto manager = make_manager();
        EXPECT_EQ(manager->steam_account_snapshot()["username"], "saved");
    }
    // A variable set to blanks still counts as set. It wins over STEAM_USERNAME and is then
    // stripped to nothing, so neither from-env nor saved becomes the name.
    ScopedEnv blank("BKF_STEAM_USERNAME", "   ");
    ScopedEnv name("STEAM_USERNAME", "from-env");
    ScopedEnv password("STEAM_PASSWORD", " secret ");
    auto manager = make_manager();
    const auto snapshot = manager->steam_account_snapshot();
    EXPECT_EQ(snapshot["username"], "");  // a blank first variable is taken, then stripped
    EXPECT_EQ(snapshot["hasPassword"], true);
    EXPECT_EQ(snapshot["hasGuardCode"], false);
    // The snapshot tells only whether a password is held, so its trimmed text has to be read from
    // the profile.
    EXPECT_EQ(manager->_steam_account_profile().password, "secret");
}

TEST_F(DownloadManagerTest, SettingTheAccountSavesOnlyTheName)
{
    auto manager = make_manager();
    const auto snapshot = manager->set_steam_account(" player ", " pw-123 ", " 77Q2X ");
    EXPECT_EQ(snapshot, (nlohmann::ordered_json{
                            {"username", "player"}, {"hasPassword", true}, {"hasGuardCode", true}}));
    const std::string saved = test::read_file(data / "config" / "steam_account.json");
    EXPECT_NE(saved.find("player"), std::string::npos);
    // The password and the guard code are held in memory only; searching the raw text finds them
    // under whatever member name they might be written.
    EXPECT_EQ(saved.find("pw-123"), std::string::npos);
    EXPECT_EQ(saved.find("77Q2X"), std::string::npos);

    // A blank name clears the account and removes the file instead of saving an empty name.
    const auto cleared = manager->set_steam_account("  ", "", "");
    EXPECT_EQ(cleared,
              (nlohmann::ordered_json{{"username", ""}, {"hasPassword", false}, {"hasGuardCode", false}}));
    EXPECT_FALSE(fs::exists(data / "config" / "steam_account.json"));
}

// The account dialog's password box is empty each time it opens: saving it so keeps the password
// held for the same account. Another account, or clearing, drops it.
TEST_F(DownloadManagerTest, AnEmptyPasswordKeepsTheOneHeldForTheSameAccount)
{
    auto manager = make_manager();
    manager->set_steam_account("player", "pw-123", "77Q2X");
    struct Step {
        const char* name;
        const char* password;
        const char* held;
    };
    // The steps run in order on one manager, and each starts from the account the step before has
    // left. Step four, for example, sees an empty password because pw-456 belonged to player and
    // the name is now other.
    const Step steps[] = {
        {"player", "", "pw-123"},     // saved again with an empty box
        {" player ", " ", "pw-123"},  // the same name, spaced
        {"player", "pw-456", "pw-456"},
        {"other", "", ""},  // another account: the password was the first one's
        {"other", "pw-789", "pw-789"},
    };
    for (const Step& step : steps) {
        const auto snapshot = manager->set_steam_account(step.name, step.password, "");
        EXPECT_EQ(manager->_steam_account_profile().password, step.held) << step.name << " " << step.password;
        EXPECT_EQ(snapshot["hasPassword"], std::string(step.held) != "") << step.name;
        // The guard code is not kept the way the password is: 77Q2X from the first call is gone as
        // soon as the account is saved with an empty code.
        EXPECT_EQ(snapshot["hasGuardCode"], false);
    }
    // The last step left pw-789 for other, so using the same name again shows that clearing drops
    // the password and not merely the name.
    manager->clear_steam_account();
    manager->set_steam_account("other", "", "");
    EXPECT_EQ(manager->_steam_account_profile().password, "");
}

TEST_F(DownloadManagerTest, AnAddressWithoutFileIdIsRefusedAndUnknownSessionsAreNone)
{
    auto manager = make_manager();
    // A number in the path is not taken for a file id, and neither is a bare query with ID in
    // capitals.
    for (const std::string url : {"", "https://steamcommunity.com/sharedfiles/filedetails/123", "?ID=5"}) {
        try {
            manager->start_download(url);
            ADD_FAILURE() << url;
        } catch (const InvalidUrlError& error) {
            EXPECT_STREQ(error.what(), "The URL must be a valid public Steam Workshop item.");
        }
    }
    EXPECT_EQ(manager->get_session(""), std::nullopt);
    EXPECT_EQ(manager->get_session("no-such-id"), std::nullopt);
    // The wait is one millisecond, so the test stays quick even if the call were to wait for the
    // unknown session.
    EXPECT_FALSE(manager->wait_for_session("no-such-id", 0, std::chrono::milliseconds(1)));
    EXPECT_FALSE(manager->cancel_download("no-such-id"));
    EXPECT_EQ(manager->active_download_id(), std::nullopt);
}

TEST_F(DownloadManagerTest, TheDefaultOutputRootChangesForThisRunOnly)
{
    auto manager = make_manager();
    // The parent step is resolved, so new-root lies directly in the sandbox, and the folder exists
    // when the call returns, or canonical below would throw.
    const fs::path chosen = manager->set_public_output_root(sandbox / "elsewhere" / ".." / "new-root");
    EXPECT_EQ(chosen, fs::canonical(sandbox / "new-root"));
    EXPECT_EQ(manager->get_public_output_root(), chosen);
    // No route is saved for this game, so it gets the default root.
    EXPECT_EQ(manager->resolve_game_output_root("4000", "Game"), chosen);
    // Nothing is written to the settings, so the choice lasts no longer than this manager.
    EXPECT_FALSE(fs::exists(data / "config" / "output_path.json"));

    write_file(sandbox / "a-file", "x");
    // A folder cannot be made below a file. The call throws, and the root chosen before stays in
    // force.
    EXPECT_THROW(manager->set_public_output_root(sandbox / "a-file" / "below"), OsError);
    EXPECT_EQ(manager->get_public_output_root(), chosen);
}

}  // namespace
}  // namespace bkf
