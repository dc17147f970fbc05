/*
 * Gives each test its own sandbox with a copy of the fake SteamCMD, the catalog that decides how
 * every item and account behaves, and helpers to run it and read its traces. The constructor fills
 * the folder; start() launches the copy and run() also feeds it and waits for its end. The tests
 * and the child process share state only through files under dir and two environment variables.
 * GoogleTest builds a new fixture for each test, so run counts and cached logins do not pass from
 * one to the next.
 */
#include "fake_steamcmd_fixture.h"

namespace bkf::sim::test {

namespace {

// One item per scenario, all of app 4000, and the accounts of the login tests.
constexpr const char* CATALOG = R"({
  "apps": {"4000": {"name": "Garry's Mod"}},
  "accounts": {
    "ana": {"guard": "email", "guard_code": "K7PQ2"},
    "mo": {"guard": "mobile", "guard_code": "55821"},
    "phone": {"guard": "app_confirm", "confirm_polls": 2},
    "busy": {"rate_limited": true},
    "refused": {"password_ok": false}
  },
  "items": {
    "3001": {"app_id": 4000, "size": 3000, "steamcmd": {"files": 3}},
    "3002": {"app_id": 4000, "size": 900, "steamcmd": {"outcome": "lock_failure", "fail_runs": 2}},
    "3003": {"app_id": 4000, "size": 900, "steamcmd": {"outcome": "failure"}},
    "3004": {"app_id": 4000, "size": 900, "steamcmd": {"outcome": "needs_license"}},
    "3005": {"app_id": 4000, "size": 900, "steamcmd": {"outcome": "access_denied"}},
    "3006": {"app_id": 4000, "size": 900, "steamcmd": {"outcome": "hang"}},
    "3007": {"app_id": 4000, "size": 900, "steamcmd": {"outcome": "crash"}},
    "3008": {"app_id": 4000, "size": 500, "steamcmd": {"outcome": "empty_success"}},
    "3009": {"app_id": 4000, "size": 900, "steamcmd": {"outcome": "failure", "fail_runs": 1}},
    "3010": {"app_id": 4000, "size": 120,
             "steamcmd": {"files": [{"path": "maps/arena.bsp", "size": 100}, {"path": "readme.txt", "size": 20}]}},
    "3011": {"app_id": 4000, "size": 400000, "steamcmd": {"files": 4, "bytes_per_second": 800000}},
    "3012": {"app_id": 4000, "size": 10, "steamcmd": {"noise": true, "glue_result": true}},
    "3013": {"app_id": 4000, "size": 10, "steamcmd": {"outcome": "failure", "console_reason": "Timeout"}},
    "3014": {"app_id": 4000, "size": 10,
             "steamcmd": {"outcome": "failure", "console_reason": "legacy_timeout", "glue_result": true}},
    "3015": {"app_id": 4000, "size": 2500, "steamcmd": {"files": 2, "timeout_after": 1000}},
    "3016": {"app_id": 4000, "size": 2500,
             "steamcmd": {"files": 2, "timeout_after": 1000, "console_reason": "legacy_timeout"}},
    "3017": {"app_id": 4000, "size": 2500,
             "steamcmd": {"files": 2, "timeout_after": 1000, "console_reason": "legacy_timeout_redirect"}},
    "3018": {"app_id": 4000, "size": 900, "steamcmd": {"timeout_after": 0}}
  }
})";

}  // namespace

// The members in the header are initialized before this body, in their declared order, so the
// paths and both environment variables are already set. A child gets the environment as it is at
// its start, hence the catalog only has to exist before the first start().
FakeSteamCmdTest::FakeSteamCmdTest()
{
    // Copy the SteamCMD folder the way the program fills its runtime folder.
    const fs::path source = BKF_FAKE_STEAMCMD_DIR;
    // Comes first because copy_file does not create the missing parent folder.
    fs::create_directories(runtime);
    fs::copy_file(source / "steamcmd.sh", steamcmd);
    for (const char* folder : {"linux32", "linux64", "package", "public"}) {
        // Without the recursive option, copy would take only the files directly inside each
        // folder.
        fs::copy(source / folder, runtime / folder, fs::copy_options::recursive);
    }
    bkf::test::write_file(dir / "catalog.json", CATALOG);
}

std::unique_ptr<ChildProcess> FakeSteamCmdTest::start(const std::vector<std::string>& args) const
{
    // The child lives on the heap because it cannot be copied or moved: its reader thread holds a
    // pointer to the object.
    return std::make_unique<ChildProcess>(steamcmd, args);
}

FakeSteamCmdTest::Run FakeSteamCmdTest::run(const std::vector<std::string>& args,
                                            const std::string& input) const
{
    auto child = start(args);
    child->write_input(input);
    // Closing the input lets a prompt see its end, so a run that asks for more than `input` holds
    // fails instead of waiting.
    child->close_input();
    const auto status = child->wait_exit();
    // EXPECT rather than ASSERT, because ASSERT returns without a value. After a timeout the
    // default status {-1, 0} is returned, and the child's destructor kills the process.
    EXPECT_TRUE(status) << "the fake SteamCMD did not end: " << child->output();
    return {child->output(), status.value_or(ExitStatus{})};
}

std::vector<std::string> FakeSteamCmdTest::anonymous_download(const std::string& item)
{
    return {"+login", "anonymous", "+workshop_download_item", "4000", item, "+quit"};
}

std::vector<nlohmann::json> FakeSteamCmdTest::records() const
{
    std::vector<nlohmann::json> lines;
    for (const auto& line : split_lines(bkf::test::read_file(record_file))) {
        // Each line is a JSON document of its own, in the order of the runs. parse throws on a
        // malformed line, which fails the test.
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

nlohmann::json FakeSteamCmdTest::last_record() const
{
    const auto lines = records();
    EXPECT_FALSE(lines.empty()) << "no run was recorded";
    return lines.empty() ? nlohmann::json() : lines.back();
}

}  // namespace bkf::sim::test
