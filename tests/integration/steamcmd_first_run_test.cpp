// The program's first run where no SteamCMD is found: the self-test fetches Valve's archive from the
// simulator, unpacks it, lets SteamCMD update itself and downloads the item; hostile and broken
// archives, and a fetch killed part-way, never leave a half SteamCMD that a later start would use.
#include <httplib.h>

#include <algorithm>
#include <random>
#include <regex>

#include "core_constants.h"
#include "engine/runtime_folder.h"
#include "engine/steamcmd_location.h"
#include "platform/steamcmd_places.h"
#include "self_test_program.h"
#include "test_archives.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Type = ArchiveEntrySpec::Type;

// Runs the real program as a child process against the simulator and judges it by its exit status,
// its output and the files it leaves. The tests share the simulator, the environment variables and
// the sandbox folders. start() has to come first, because self_test() and archive_requests() use
// the simulator and the archive address that it sets up.
class SteamcmdFirstRun : public SandboxTest {
protected:
    // Starts the simulator on the integration catalog with SteamCMD's first-start update and the
    // given installer settings, and points the program at it with no SteamCMD anywhere.
    void start(const nlohmann::json& installer = nlohmann::json::object(),
               const std::string& archive = ARCHIVE_NAME)
    {
        // The catalog has to be on disk before the simulator starts, since the simulator is handed
        // only its path. BKF_SIM_CATALOG names the same file, so the fake SteamCMD's runs follow
        // the update settings added here.
        nlohmann::json catalog = nlohmann::json::parse(read_file(BKF_INTEGRATION_CATALOG));
        catalog["steamcmd_update"] = {{"total_kb", 43472}, {"steps", 6}, {"pace_ms", 400}};
        catalog["steamcmd_installer"] = installer;
        write_file(catalog_file, catalog.dump());
        sim = std::make_unique<sim::SimProcess>(catalog_file);
        for (const char* name : {"BKF_STEAM_API_URL", "BKF_STORE_API_URL", "BKF_COMMUNITY_URL"}) {
            env.push_back(std::make_unique<ScopedEnv>(name, sim->base_url()));
        }
        archive_url = sim->base_url() + "/client/installer/" + archive;
        env.push_back(std::make_unique<ScopedEnv>("BKF_STEAMCMD_URL", archive_url));
        // Sends finished downloads to the sandbox's output folder. Writing this file also creates
        // the program's data folder, so that folder exists even when a fetch is refused.
        write_file(program_data / "config" / "output_path.json",
                   nlohmann::json{{"path", output.string()}}.dump());
    }

    ProgramResult self_test(const std::string& id = "5001")
    {
        return run_program({"--self-test", sim->base_url() + "/sharedfiles/filedetails/?id=" + id});
    }

    // How often the archive was asked for.
    int archive_requests() const
    {
        // The simulator counts requests by path, so the base address is cut off:
        // ".../client/installer/steamcmd.zip" is looked up as "/client/installer/steamcmd.zip".
        // The path is the one start() chose, even when a test points BKF_STEAMCMD_URL elsewhere
        // afterwards. A path never asked for counts as 0, and so does a statistics request that
        // gets no answer.
        httplib::Client client(sim->base_url());
        const auto answer = client.Get("/_stats");
        const auto stats = nlohmann::json::parse(answer ? answer->body : "{}");
        const std::string path = archive_url.substr(sim->base_url().size());
        return stats.value("paths", nlohmann::json::object()).value(path, 0);
    }

    // The last JSON snapshot the self-test printed.
    static nlohmann::json final_snapshot(const std::string& out)
    {
        // Only an outermost object has its brace at the start of a line, so the last newline
        // followed by a brace marks the last snapshot. The +1 skips the newline; without a match
        // the whole output is parsed. Everything after that brace must belong to the snapshot, or
        // the parse throws.
        const auto start = out.rfind("\n{");
        return nlohmann::json::parse(out.substr(start == std::string::npos ? 0 : start + 1));
    }

    // No SteamCMD a later start would use: the fetched folder is absent or whole, and the runtime
    // folder has no program without the folders beside it.
    void expect_no_half_steamcmd() const
    {
        const fs::path fetched = program_data / "steamcmd";
        if (fs::exists(fetched)) {
            // The listing is compared with the fake SteamCMD's own folder to find missing or extra
            // entries, and the size below it to find a program that was cut short.
            EXPECT_EQ(tree_listing(fetched), tree_listing(BKF_FAKE_STEAMCMD_DIR));
            EXPECT_EQ(fs::file_size(fetched / PROGRAM),
                      fs::file_size(fs::path(BKF_FAKE_STEAMCMD_DIR) / PROGRAM));
        }
        // A runtime folder without the program passes, however little it holds. Once the program
        // is there, every folder it needs must be there with its file, so the check holds only if
        // the program is put in place after the folders.
        const fs::path runtime = program_data / "runtime";
        if (fs::exists(runtime / PROGRAM)) {
            for (const std::string_view folder : MINIMAL_STEAM_RUNTIME_DIRS) {
                EXPECT_TRUE(fs::exists(runtime / folder / "sim-placeholder.txt")) << folder;
            }
        }
    }

    static constexpr const char* TAR_NAME = "steamcmd_linux.tar.gz";
    // This platform's archive and the program in it (steamcmd.zip and steamcmd.exe on Windows).
    inline static const std::string ARCHIVE_NAME{STEAMCMD_ARCHIVE_NAME};
    inline static const std::string PROGRAM{steamcmd_executable_name()};
    inline static const std::string FOLDER{MINIMAL_STEAM_RUNTIME_DIRS.front()};
    std::unique_ptr<sim::SimProcess> sim;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    fs::path catalog_file = sandbox / "catalog" / "catalog.json";
    fs::path program_data = sandbox / "localappdata" / "Brackenfold";
    fs::path home = sandbox / "home";
    fs::path output = sandbox / "out";
    std::string archive_url;
    // Members are initialised in the order they are declared, so the variables that take a path
    // must stay below that path. HOME points into the sandbox because the program also looks for a
    // SteamCMD under the user's home, and one found there would stop the fetch these tests wait
    // for. The language is fixed because the tests compare whole English sentences.
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv no_steamcmd_dir{"BKF_STEAMCMD_DIR", std::nullopt};
    ScopedEnv catalog_env{"BKF_SIM_CATALOG", catalog_file.string()};
    ScopedEnv english{"LC_ALL", "en_US.UTF-8"};
};

TEST_F(SteamcmdFirstRun, FetchesSteamcmdLetsItUpdateItselfAndDownloadsTheItemThenNeverFetchesAgain)
{
    // Both archive formats are fetched on whichever platform runs the test. Each round removes the
    // program's data and starts a new simulator, so the program has no SteamCMD again and the
    // request count begins at 0.
    for (const char* archive : {TAR_NAME, "steamcmd.zip"}) {
        SCOPED_TRACE(archive);
        fs::remove_all(program_data);
        env.clear();
        sim.reset();
        start(nlohmann::json::object(), archive);

        const ProgramResult first = self_test();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        // Compared as a whole: the notice is the only thing a successful first start may write to
        // standard error.
        EXPECT_EQ(first.err, "SteamCMD was not found; downloading it from " + archive_url + " into " +
                                 (program_data / "steamcmd").string() + "...\n");
        EXPECT_EQ(archive_requests(), 1);
        // SteamCMD's own update showed as a phase of its own with a percentage that moved.
        const std::regex updating(R"(phase=updating_steamcmd progress=([0-9.]+))");
        // Takes the highest percentage among the printed update lines. One value above 0 is
        // enough, because how many lines are printed depends on timing.
        double highest = 0;
        for (std::sregex_iterator it(first.out.begin(), first.out.end(), updating), end; it != end; ++it) {
            highest = std::max(highest, std::stod((*it)[1]));
        }
        EXPECT_GT(highest, 0.0) << first.out;
        const nlohmann::json end = final_snapshot(first.out);
        EXPECT_EQ(end["state"], "completed");
        EXPECT_EQ(end["diagnostics"]["steamcmd"]["origin"], "fetched");
        EXPECT_EQ(end["diagnostics"]["steamcmd"]["folder"], (program_data / "steamcmd").string());
        EXPECT_TRUE(fs::exists(output / "Integration Game" / "5001 - Green Hills" / "maps" / "hills.bsp"));
#ifndef _WIN32
        // The program has to be executable after unpacking, whichever of the two formats it came
        // from.
        EXPECT_NE(fs::status(program_data / "steamcmd" / PROGRAM).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
#endif

        // The second start finds the folder the first one fetched. The request count stays at 1
        // and no update phase appears, while the origin still reads "fetched" because it tells
        // where the SteamCMD in use came from.
        const ProgramResult second = self_test();
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(archive_requests(), 1);
        EXPECT_EQ(second.out.find("phase=updating_steamcmd"), std::string::npos);
        EXPECT_EQ(final_snapshot(second.out)["diagnostics"]["steamcmd"]["origin"], "fetched");
    }
}

TEST_F(SteamcmdFirstRun, ASteamcmdTheUserAlreadyHasIsUsedAndNothingIsFetched)
{
    start();
#ifdef _WIN32
    // On Windows the user's place is C:\steamcmd, outside the sandbox: the test borrows it only when
    // nobody keeps a SteamCMD there, and removes it again.
    const fs::path users = platform::steamcmd_user_places().front();
    if (fs::exists(users)) {
        GTEST_SKIP() << users.string()
                     << " exists on this machine, and the test leaves the user's SteamCMD alone";
    }
    // Declared after the skip above, so a folder that was there before the test is never removed,
    // and before the copy, so the folder also goes when an ASSERT leaves the test early. The error
    // code keeps remove_all from throwing out of the destructor.
    struct RemovedAtEnd {
        fs::path folder;
        ~RemovedAtEnd()
        {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } removed_at_end{users};
#else
    const fs::path users = home / ".steam" / "steamcmd";
#endif
    // Only the parent is created here; the recursive copy makes the last folder itself.
    fs::create_directories(users.parent_path());
    fs::copy(BKF_FAKE_STEAMCMD_DIR, users, fs::copy_options::recursive);
    const ProgramResult run = self_test();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(archive_requests(), 0);
    EXPECT_FALSE(fs::exists(program_data / "steamcmd"));
    const nlohmann::json end = final_snapshot(run.out);
    EXPECT_EQ(end["diagnostics"]["steamcmd"]["origin"], "user");
    EXPECT_EQ(end["diagnostics"]["steamcmd"]["folder"], users.string());
}

// The fake SteamCMD's archive as the simulator serves it.
std::string good_archive()
{
    // Holds the program and one placeholder file in each runtime folder, the same files that
    // expect_no_half_steamcmd() looks for.
    std::vector<ArchiveEntrySpec> entries;
    const std::string program{steamcmd_executable_name()};
    entries.push_back(file_entry(program, read_file(fs::path(BKF_FAKE_STEAMCMD_DIR) / program), 0755));
    for (const std::string_view folder : MINIMAL_STEAM_RUNTIME_DIRS) {
        entries.push_back(file_entry(std::string(folder) + "/sim-placeholder.txt", "placeholder"));
    }
    return make_archive(entries);
}

TEST_F(SteamcmdFirstRun, HostileAndBrokenArchivesEndInOneSentenceAndLeaveNothingBehind)
{
    const fs::path installer = sandbox / "installer";
    start({{"folder", installer.string()}});
    const std::string good = good_archive();
    const std::string sh = "#!/bin/sh\n";
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: nothing to serve (404)
        std::string sentence;              // with {url}
    };
    const std::string unsafe =
        "The SteamCMD archive from {url} was refused because an entry in it points outside its folder.";
    // In the first two cases a valid program comes before the bad entry, so refusing the archive
    // must also discard what was already unpacked. The link case needs both entries: the link
    // takes the name of a runtime folder, and the next file would be written through it. The huge
    // file is 2 GB, about eight times the 256 MB limit.
    const std::vector<Case> cases = {
        {"dot-dot entry",
         make_archive({file_entry(PROGRAM, sh, 0755), file_entry("../../../escaped.txt", "x")}), unsafe},
        {"absolute path",
         make_archive({file_entry(PROGRAM, sh, 0755), file_entry((sandbox / "escaped.txt").string(), "x")}),
         unsafe},
        {"link out of the folder",
         make_archive({symlink_entry(FOLDER, (sandbox / "outside").string()),
                       file_entry(FOLDER + "/escaped.txt", "x")}),
         unsafe},
        {"2 GB from a small archive", expanding_tar_gz(PROGRAM, sh, FOLDER + "/huge.bin", 2ULL << 30),
         "The SteamCMD archive from {url} was refused because it would take up more than 256 MB."},
        {"truncated archive", good.substr(0, good.size() / 2),
         "The file downloaded from {url} is not a SteamCMD archive."},
        {"HTML page",
         "<!DOCTYPE html><html><head><title>Sign in</title></head><body>Wi-Fi login</body></html>",
         "The file downloaded from {url} is not a SteamCMD archive."},
        {"archive without SteamCMD", make_archive({file_entry("readme.txt", "hello")}),
         "The file downloaded from {url} is not a SteamCMD archive."},
        {"no archive at the address", std::nullopt,
         "SteamCMD could not be downloaded: 404 Client Error: Not Found for url: {url}"},
    };
    // The link's target has to exist: only then would a write through the link succeed and show
    // up, and is_empty() below would throw on a missing folder.
    fs::create_directories(sandbox / "outside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(installer);
        fs::create_directories(installer);
        // The installer folder is emptied for each case, so the case without bytes leaves the
        // simulator nothing to serve.
        if (c.bytes) {
            write_bytes(installer / ARCHIVE_NAME, *c.bytes);
        }
        const ProgramResult run = self_test();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string notice = "SteamCMD was not found; downloading it from " + archive_url + " into " +
                                   (program_data / "steamcmd").string() + "...\n";
        std::string sentence = c.sentence;
        // The 5 is the length of "{url}". Each sentence must contain that mark, since replace()
        // throws when find() has no match.
        sentence.replace(sentence.find("{url}"), 5, archive_url);
        EXPECT_EQ(run.err, notice + sentence + "\n");
        // Nothing outside the target, no SteamCMD in place, no scratch left.
        EXPECT_FALSE(fs::exists(sandbox / "escaped.txt"));
        EXPECT_TRUE(fs::is_empty(sandbox / "outside"));
        EXPECT_FALSE(fs::exists(program_data / "steamcmd"));
        EXPECT_FALSE(fs::exists(program_data / "runtime" / PROGRAM));
        // Catches leftovers under any name containing "steamcmd", such as steamcmd.download or
        // steamcmd.unpack.
        for (const auto& entry : fs::directory_iterator(program_data)) {
            EXPECT_EQ(entry.path().filename().string().find("steamcmd"), std::string::npos) << entry.path();
        }
    }
    // The simulator runs through all eight cases, so its count adds up to 8. Each case asks once,
    // the 404 included, which shows that a failed fetch is not tried again within a start.
    EXPECT_EQ(archive_requests(), static_cast<int>(cases.size()));
}

TEST_F(SteamcmdFirstRun, AnAddressNobodyAnswersEndsInTheSentenceWithCurlsText)
{
    start();
    // Set after start(), so it replaces the address that start() put in the variable.
    ScopedEnv closed{"BKF_STEAMCMD_URL", "http://127.0.0.1:9/client/installer/steamcmd_linux.tar.gz"};
    const ProgramResult run = self_test();
    EXPECT_EQ(run.status, 1);
    // Drops the notice, which is the first line. The rest must hold exactly one newline, so the
    // error is a single sentence with nothing after it.
    const std::string second_line = run.err.substr(run.err.find('\n') + 1);
    EXPECT_TRUE(second_line.starts_with("SteamCMD could not be downloaded: ")) << run.err;
    EXPECT_NE(second_line.find("127.0.0.1"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(second_line.begin(), second_line.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(program_data / "steamcmd"));
}

TEST_F(SteamcmdFirstRun, APlainHttpAddressOfAnotherComputerIsNeverAsked)
{
    start();
    // The simulator answers on 127.0.0.1 only; the same address by another name is not this computer
    // as far as the address says, so nothing is fetched and the sentence says why.
    const std::string port = sim->base_url().substr(sim->base_url().rfind(':') + 1);
    // The host name begins with the digits of the loopback address, so a check that compared only
    // the start of the name would let it through. The port is the simulator's own.
    ScopedEnv elsewhere{"BKF_STEAMCMD_URL",
                        "http://127.0.0.1.nip.invalid:" + port + "/client/installer/" + TAR_NAME};
    const ProgramResult run = self_test();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("only an HTTPS address"), std::string::npos) << run.err;
    EXPECT_EQ(archive_requests(), 0);
    EXPECT_FALSE(fs::exists(program_data / "steamcmd"));
}

TEST_F(SteamcmdFirstRun, AFetchKilledAtAnyMomentLeavesNoHalfSteamcmdAndTheNextStartCompletes)
{
    // Slow enough that the download is caught at seeded byte counts.
    start({{"bytes_per_second", 4 * 1024 * 1024}});
    const fs::path download = program_data / "steamcmd.download";
    const auto archive_bytes = static_cast<std::uintmax_t>(good_archive().size());
    // The fixed seed repeats the same byte counts from run to run. They start at 1, so the
    // download file must exist and hold something before the kill.
    std::mt19937 seeded(21);
    std::uniform_int_distribution<std::uintmax_t> byte_count(1, archive_bytes);
    // Kill when the download holds that many bytes, when it is unpacked, and when SteamCMD is in
    // place but the runtime folder is being filled.
    std::vector<std::function<bool()>> moments;
    for (int i = 0; i < 3; ++i) {
        const std::uintmax_t at = byte_count(seeded);
        // The path and the count are captured by value because the function is called after this
        // loop has ended. A file that does not exist yet sets the error code and counts as not
        // reached.
        moments.push_back([download, at] {
            std::error_code ec;
            const auto size = fs::file_size(download, ec);
            return !ec && size >= at;
        });
    }
    moments.push_back([this] { return fs::exists(program_data / "steamcmd.unpack"); });
    moments.push_back([this] { return fs::exists(program_data / "steamcmd"); });
    moments.push_back([this] { return fs::exists(program_data / "runtime" / FOLDER); });
    // Nothing is cleaned up between the rounds: each start meets what the killed one before it
    // left behind, and the start after the loop has to complete from the result of all six.
    for (std::size_t i = 0; i < moments.size(); ++i) {
        SCOPED_TRACE("moment " + std::to_string(i));
        ProgramRun run({"--self-test", sim->base_url() + "/sharedfiles/filedetails/?id=5001"});
        // Also stops waiting when the program ends by itself, so a moment that passed unseen does
        // not cost the full minute. The result is not checked, because the folders must be in
        // order wherever the program stopped.
        wait_for([&] { return moments[i]() || run.process().poll().has_value(); }, 60s);
#ifdef _WIN32
        run.process().kill();
#else
        ::kill(static_cast<pid_t>(run.process().pid()), SIGKILL);
#endif
        // The program must be gone before its folders are inspected, or they could still change
        // during the check.
        run.wait();
        expect_no_half_steamcmd();
    }
    const ProgramResult last = self_test();
    ASSERT_EQ(last.status, 0) << last.out << last.err;
    expect_no_half_steamcmd();
    EXPECT_EQ(final_snapshot(last.out)["state"], "completed");
}

// SteamCMD's own update during a download, followed in the engine.
class SteamcmdSelfUpdate : public PipelineTest {
protected:
    // The integration catalog with this update, for the fake SteamCMD's next runs.
    void use_update(const nlohmann::json& update)
    {
        nlohmann::json catalog = nlohmann::json::parse(read_file(BKF_INTEGRATION_CATALOG));
        catalog["steamcmd_update"] = update;
        write_file(catalog_file, catalog.dump());
        // Replaces the catalog for processes started from now on, so a test calls this before its
        // download.
        env.push_back(std::make_unique<ScopedEnv>("BKF_SIM_CATALOG", catalog_file.string()));
    }
    fs::path catalog_file = sandbox / "update-catalog" / "catalog.json";
};

TEST_F(SteamcmdSelfUpdate, ShowsTheUpdateWithItsSizesThenTheDownload)
{
    use_update({{"total_kb", 43472}, {"steps", 6}, {"pace_ms", 300}});
    const std::string job = manager->start_download(item_url("5001")).at("jobId");
    std::vector<std::string> messages;
    nlohmann::ordered_json snapshot;
    wait_for(
        [&] {
            snapshot = *manager->get_session(job);
            // The session is polled, so a message is kept only when it differs from the last one.
            // Updates between two polls can be missed, and the checks below do not count the
            // messages.
            if (snapshot["phase"] == "updating_steamcmd" &&
                (messages.empty() || messages.back() != snapshot["phaseMessage"])) {
                messages.push_back(snapshot["phaseMessage"]);
            }
            return snapshot["state"] == "completed" || snapshot["state"] == "failed";
        },
        60s);
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    // The total is 43472 KB, shown in units of 1000 KB and rounded to one decimal: 43.472 becomes
    // 43.5.
    const std::regex sized(R"(Updating SteamCMD \((\d+\.\d) of 43\.5 MB\)\.\.\.)");
    bool moved = false;
    for (const std::string& message : messages) {
        std::smatch found;
        ASSERT_TRUE(std::regex_match(message, found, sized) || message == "Updating SteamCMD...") << message;
        // The plain sentence without sizes does not match the pattern and leaves the match empty,
        // so the size test keeps it from being read as a number.
        moved = moved || (found.size() > 1 && std::stod(found[1]) > 0.0);
    }
    EXPECT_TRUE(moved) << ::testing::PrintToString(messages);
}

TEST_F(SteamcmdSelfUpdate, AnUpdateThatNeverGetsPastItsCheckEndsWithTheUpdateServersSentence)
{
    use_update({{"stuck", true}});
    EngineHooks hooks;
    // A short limit lets the stuck update be given up after 1.5 seconds. The hooks are passed when
    // a manager is made, so the fixture's manager is replaced.
    hooks.stall_limit = 1500ms;
    manager = make_manager(hooks);
    const nlohmann::ordered_json end = download("5001");
    EXPECT_EQ(end["state"], "failed");
    EXPECT_EQ(
        end["phaseMessage"],
        "SteamCMD could not reach Valve's update servers to update itself; check the internet connection and "
        "try again.");
    // One run only: a SteamCMD that cannot update itself is not retried as a stalled download.
    EXPECT_LE(steamcmd_runs().size(), 1U);
}

}  // namespace
}  // namespace bkf::test
