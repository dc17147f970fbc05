// Downloads meeting broken services and a broken SteamCMD: a details service that fails, sends
// garbage, sends far too much or nothing at all; direct files that loop, leave HTTP, or disagree
// with their Content-Length; a SteamCMD that is killed or prints one endless line; an output root
// that turns read-only. Each ends with a sentence for the user and loses nothing that was there.
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <optional>

#include "pipeline_fixture.h"

namespace bkf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

class PipelineFault : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        // A silent service is given up on after a second instead of the real limit.
        EngineHooks hooks;
        hooks.api_timeout = 1s;
        manager = make_manager(std::move(hooks));
    }

    // Nothing of the item stays in the output area, the library or SteamCMD's content folder.
    void expect_nothing_left(const std::string& id)
    {
        EXPECT_FALSE(fs::exists(game_folder())) << "a failed first download left its game folder";
        EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "steamapps/workshop/content/4000" / id)));
        const nlohmann::json index = config_file("library_index.json");
        EXPECT_TRUE(index.is_null() || !index["games"].contains("app:4000")) << index.dump();
    }

    // Names in the folder other than the item folders and the game marker: leftovers of a write.
    static std::vector<std::string> stray_entries(const fs::path& game)
    {
        std::vector<std::string> stray;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(game, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.front() == '.' && name != ".bkf-game.json") {
                stray.push_back(name);
            }
        }
        return stray;
    }
};

struct DetailsFault {
    const char* name;
    std::string id;
    std::string sentence_start;  // the phase message begins with it; empty: the `steamUnreachable` text
};

void PrintTo(const DetailsFault& c, std::ostream* out)
{
    *out << c.name;
}

class DetailsServiceFault : public PipelineFault, public ::testing::WithParamInterface<DetailsFault> {};

// The user reads one sentence; SteamCMD never starts and nothing reaches the disk.
TEST_P(DetailsServiceFault, EndsTheDownloadWithASentenceAndNoSteamCmdRun)
{
    const DetailsFault& c = GetParam();
    const auto started = std::chrono::steady_clock::now();
    const auto snapshot = download(c.id);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    const std::string expected = c.sentence_start.empty() ? manager->t("steamUnreachable") : c.sentence_start;
    const std::string message = snapshot["phaseMessage"];
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message.substr(0, 300);
    EXPECT_LT(snapshot.dump().size(), 100000u) << "the answer's bulk reached the snapshot";
    EXPECT_TRUE(steamcmd_runs().empty());
    expect_nothing_left(c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DetailsServiceFault,
    ::testing::Values(
        DetailsFault{"ServerError", "5203", "500 Server Error: Internal Server Error for url: http"},
        DetailsFault{"Garbage", "5204", "The Steam Web API sent an answer that could not be read."},
        DetailsFault{"FiftyMebibytes", "5201", "The Steam Web API sent an answer too large to read"},
        DetailsFault{"NothingWithinTheTimeLimit", "5202", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct DirectFault {
    const char* name;
    std::string id;
    std::string error_part;  // found in lastError, in any case
};

void PrintTo(const DirectFault& c, std::ostream* out)
{
    *out << c.name;
}

// curl on Windows takes the redirect to "file:///etc/hostname" (a file address without a drive) for
// a malformed address, and refuses it with that text instead of the protocol's.
#ifdef _WIN32
const std::string FILE_REDIRECT_REFUSED = "bad/illegal format";
#else
const std::string FILE_REDIRECT_REFUSED = "protocol";
#endif

class DirectFileFault : public PipelineFault, public ::testing::WithParamInterface<DirectFault> {};

// SteamCMD fails, the direct file fails too: the download fails with the transfer's text as its
// evidence and leaves no partial file, no item folder and no game folder.
TEST_P(DirectFileFault, FailsWithTheTransfersTextAndLeavesNothing)
{
    const DirectFault& c = GetParam();
    const auto snapshot = download(c.id);
    EXPECT_EQ(snapshot["state"], "failed") << snapshot.dump(2);
    const std::string last_error = lower(snapshot["diagnostics"]["lastError"]);
    EXPECT_NE(last_error.find(c.error_part), std::string::npos) << last_error;
    expect_nothing_left(c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DirectFileFault,
    ::testing::Values(DirectFault{"RedirectedInALoop", "5210", "redirect"},
                      DirectFault{"RedirectedToAFileAddress", "5211", FILE_REDIRECT_REFUSED},
                      DirectFault{"ShorterThanItsContentLength", "5212", "bytes remaining"}),
    [](const auto& info) { return std::string(info.param.name); });

// HTTP ends the body where Content-Length says: the file is what the answer declared, whole.
TEST_F(PipelineFault, ADirectFileLongerThanItsContentLengthIsStoredAsDeclared)
{
    const auto snapshot = download("5213");
    ASSERT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    const fs::path file = item_folder("5213", "Long Pack") / "long5213.zip";
    EXPECT_EQ(fs::file_size(file), 100000u);
    EXPECT_TRUE(stray_entries(game_folder()).empty());
}

// SteamCMD killed in the middle of its download leaves no item folder and no half download.
TEST_F(PipelineFault, ASteamCmdKilledMidDownloadLeavesNothingBehind)
{
    SKIP_WITHOUT_SH_STAND_IN();
    use_stand_in(
        "downloads=\"$(dirname \"$0\")/steamapps/workshop/downloads/$4/$5\"\n"
        "mkdir -p \"$downloads\"\n"
        "head -c 3000 /dev/zero > \"$downloads/part.bin\"\n"
        "echo \"Downloading item $5 ...\"\n"
        "kill -9 $$\n");
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "failed") << snapshot.dump(2);
    EXPECT_EQ(snapshot["access"]["status"], "unknown");
    expect_nothing_left("5001");
}

// Ten mebibytes without a line end: the line is kept only in part, and what follows is still read.
TEST_F(PipelineFault, ASteamCmdPrintingOneEndlessLineIsReadInBoundedPieces)
{
    SKIP_WITHOUT_SH_STAND_IN();
    use_stand_in(
        "head -c 10485760 /dev/zero | tr '\\0' x\n"
        "echo\n"
        "echo \"ERROR! Download item $5 failed (Failure).\"\n"
        "exit 1\n");
    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "failed");
    EXPECT_NE(snapshot.at("diagnostics").at("lastError").get<std::string>().find("failed (Failure)"),
              std::string::npos);
    // The console ring stays inside the session (the splitter's own test bounds its lines); what
    // reaches the snapshot stays small.
    EXPECT_LT(snapshot.dump().size(), 1000000u);
}

// The output root turns read-only after a download: the next downloads fail with the system's
// reason, the earlier download stays whole, and nothing half-written stays beside it.
// Root ignores folder permissions; it gets a file system of its own that is then mounted read-only.
#ifndef _WIN32
class OutputMount {
public:
    explicit OutputMount(const fs::path& folder) : folder_(folder)
    {
        fs::create_directories(folder_);
        mounted_ = ::mount("bkf-test", folder_.c_str(), "tmpfs", 0, "size=16m") == 0;
    }
    ~OutputMount()
    {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    OutputMount(const OutputMount&) = delete;
    OutputMount& operator=(const OutputMount&) = delete;
    bool mounted() const { return mounted_; }
    bool make_read_only() const
    {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    fs::path folder_;
    bool mounted_ = false;
};
#endif

TEST_F(PipelineFault, AnOutputRootTurnedReadOnlyKeepsTheEarlierDownloadWhole)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows makes files in a folder whose read-only attribute is set; only an access list "
                    "denies it, and Wine does not enforce access lists";
#else
    std::optional<OutputMount> mount;
    if (::geteuid() == 0) {
        mount.emplace(output);
        if (!mount->mounted()) {
            GTEST_SKIP() << "root may not mount here, and folder permissions do not hold for root";
        }
    }
    ASSERT_EQ(download("5001")["state"], "completed");
    const fs::path item = item_folder("5001", "Green Hills");
    if (mount) {
        ASSERT_TRUE(mount->make_read_only()) << std::strerror(errno);
    } else {
        for (const fs::path& folder : {item / "maps", item, game_folder(), output}) {
            fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
    }

    for (const std::string id : {"5001", "5101"}) {
        SCOPED_TRACE(id);
        const auto snapshot = download(id);
        EXPECT_EQ(snapshot["state"], "failed") << snapshot.dump(2);
        EXPECT_FALSE(snapshot["phaseMessage"].get<std::string>().empty());
    }
    EXPECT_EQ(fs::file_size(item / "maps/hills.bsp"), 4000u);
    EXPECT_EQ(fs::file_size(item / "readme.txt"), 2000u);
    EXPECT_TRUE(fs::exists(item / ".bkf-item.json"));
    EXPECT_FALSE(fs::exists(item_folder("5101", "Told Map")));
    EXPECT_TRUE(stray_entries(game_folder()).empty())
        << ::testing::PrintToString(stray_entries(game_folder()));
    const nlohmann::json index = config_file("library_index.json");
    EXPECT_EQ(index["games"]["app:4000"]["items"].size(), 1u) << index.dump();
#endif
}

// The program killed while it swapped a new copy in for an earlier one leaves the earlier copy set
// aside and the new one beside it. The next download of the item puts the earlier copy back
// before it decides anything, and leaves no trace of the swap.
TEST_F(PipelineFault, AnInterruptedFolderSwapIsUndoneByTheNextDownload)
{
    ASSERT_EQ(download("5001")["state"], "completed");
    const fs::path item = item_folder("5001", "Green Hills");
    fs::rename(item, game_folder() / ".5001 - Green Hills.previous");
    write_file(game_folder() / ".5001 - Green Hills.incoming" / "maps" / "hills.bsp", "half");

    const auto snapshot = download("5001");
    EXPECT_EQ(snapshot["state"], "completed") << snapshot.dump(2);
    EXPECT_EQ(fs::file_size(item / "maps/hills.bsp"), 4000u);
    EXPECT_EQ(fs::file_size(item / "readme.txt"), 2000u);
    EXPECT_TRUE(stray_entries(game_folder()).empty())
        << ::testing::PrintToString(stray_entries(game_folder()));
}

}  // namespace
}  // namespace bkf::test
