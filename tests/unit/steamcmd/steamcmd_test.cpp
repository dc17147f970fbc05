// SteamCMD's command line, the console reader (quiet prompts and their answers) and
// the swap that replaces an item folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "engine/download_session.h"
#include "engine/item_folder_swap.h"
#include "engine/progress_tracking.h"
#include "engine/steamcmd.h"
#include "library/folder_markers.h"
#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

TEST(SteamCmdLaunch, PassesEveryValueAsAnArgumentOfItsOwn)
{
    const RuntimePaths paths = make_runtime_paths("/rt", "240", "Game", "42", "Map", "/out");
    const ProcessSpec spec = steamcmd_launch_spec(paths, {"+login", "name", "pass word"}, "240", "42");
    EXPECT_EQ(spec.program, paths.steamcmd);
    EXPECT_EQ(spec.working_dir, fs::path("/rt"));
    EXPECT_EQ(spec.arguments, (std::vector<std::string>{"+login", "name", "pass word",
                                                        "+workshop_download_item", "240", "42", "+quit"}));
}

// A child that prints a prompt without a line end and says whether it read the expected answer
// (the answer itself is masked in the diagnostics).
std::shared_ptr<ChildProcess> prompting_child(const std::string& prompt, const std::string& expected)
{
    return ChildProcess::start({"/bin/sh",
                                {"-c",
                                 "printf '%s' \"$0\"; read answer; if [ \"$answer\" = \"$1\" ]; then echo "
                                 "accepted; else echo refused; fi; "
                                 "exec sleep 5",
                                 prompt, expected},
                                {}});
}

struct PromptCase {
    const char* name;
    std::string prompt;
    std::optional<SteamAccountProfile> profile;
    std::string expected_answer;  // empty: the process is stopped instead
    std::string expected_error;
};

class ConsoleReader : public ::testing::TestWithParam<PromptCase> {};

TEST_P(ConsoleReader, AnswersOrStopsAtAPromptThatHasNoLineEnd)
{
    const PromptCase& c = GetParam();
    auto session = std::make_shared<DownloadSession>("id", "?id=42", "42");
    auto process = prompting_child(c.prompt, c.expected_answer);
    std::string out;
    std::thread reader([&] {
        read_console_stream(session, process, ProcessStream::out, "stdout",
                            steamcmd_prompts(process, c.profile));
    });
    if (!c.expected_answer.empty()) {
        EXPECT_TRUE(test::wait_for([&] {
            std::lock_guard guard(session->lock);
            for (const std::string& entry : session->diagnostics.process_output) {
                if (entry == "[stdout] accepted") {
                    return true;
                }
            }
            return false;
        }));
        process->kill();
    } else {
        EXPECT_EQ(process->wait_for(5s), -15);  // SIGTERM from the reader
        std::lock_guard guard(session->lock);
        EXPECT_EQ(session->diagnostics.last_error, c.expected_error);
    }
    reader.join();
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, ConsoleReader,
    ::testing::Values(
        PromptCase{"EmailGuardWithCode", "Steam Guard code:", SteamAccountProfile{"name", "pw", "AB12C"},
                   "AB12C", ""},
        PromptCase{"MobileGuardWithCode", "Two-factor code:", SteamAccountProfile{"name", "pw", " 77Q2X "},
                   "77Q2X", ""},
        PromptCase{"EmailGuardWithoutCode", "Steam Guard code:", SteamAccountProfile{"name", "pw", ""}, "",
                   "Steam Guard code required"},
        PromptCase{"MobileGuardAnonymous", "Two-factor code:", std::nullopt, "", "Steam Guard code required"},
        PromptCase{"PasswordWithoutPassword", "password:", SteamAccountProfile{"name", "", ""}, "",
                   "Steam password required"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleReader, APasswordPromptInAnonymousModeIsLeftToSteamCmd)
{
    auto session = std::make_shared<DownloadSession>("id", "?id=42", "42");
    auto process = ChildProcess::start({"/bin/sh", {"-c", "printf 'password:'; exit 0"}, {}});
    read_console_stream(session, process, ProcessStream::out, "stdout",
                        steamcmd_prompts(process, std::nullopt));
    EXPECT_EQ(process->wait_for(5s), 0);
    EXPECT_EQ(session->diagnostics.last_error, "");
}

std::vector<std::string> ring_of(const DownloadSession& session)
{
    std::lock_guard guard(session.lock);
    return {session.diagnostics.process_output.begin(), session.diagnostics.process_output.end()};
}

// SteamCMD can exit while something it started still holds its output open. Once the run is
// retired, what that straggler prints later is no evidence for the next run.
TEST(SteamCmdReaders, ARetiredRunFeedsTheSessionNothingMore)
{
    test::TempDir dir;
    const fs::path go = dir / "go";
    const fs::path printed = dir / "printed";
    auto session = std::make_shared<DownloadSession>("id", "?id=42", "42");
    auto process =
        ChildProcess::start({"/bin/sh",
                             {"-c",
                              "echo first; (while [ ! -e \"$0\" ]; do sleep 0.02; done; "
                              "echo 'ERROR! Download item 42 failed (Failure).'; : > \"$1\") & exit 0",
                              go.string(), printed.string()},
                             {}});
    SteamCmdReaders readers(session, process, std::nullopt);
    EXPECT_TRUE(
        test::wait_for([&] { return ring_of(*session) == std::vector<std::string>{"[stdout] first"}; }));
    EXPECT_EQ(process->wait_for(5s), 0);
    EXPECT_FALSE(readers.join_for(50ms));  // the straggler keeps standard output open

    readers.retire();
    test::write_file(go, "");
    EXPECT_TRUE(test::wait_for([&] { return fs::exists(printed); }));
    EXPECT_TRUE(readers.join_for(10s));
    EXPECT_EQ(ring_of(*session), std::vector<std::string>{"[stdout] first"});
    std::lock_guard guard(session->lock);
    EXPECT_EQ(session->diagnostics.last_error, "");
}

// Without a second reader the run cannot be watched: the readers' start fails with the system's
// error instead of ending the program, and the reader that did start stays away from the session.
TEST(SteamCmdReaders, AReaderThatCannotStartFailsTheStartCleanly)
{
    auto session = std::make_shared<DownloadSession>("id", "?id=42", "42");
    auto process = ChildProcess::start({"/bin/sh", {"-c", "sleep 0.2; echo late; exec sleep 30"}, {}});
    int starts = 0;
    const ThreadStarter second_fails = [&starts](std::function<void()> body) {
        if (++starts == 2) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    EXPECT_THROW(SteamCmdReaders(session, process, std::nullopt, second_fails), std::system_error);
    EXPECT_EQ(starts, 2);
    process->kill();
    EXPECT_NE(process->wait_for(5s), std::nullopt);
    EXPECT_TRUE(ring_of(*session).empty());
}

class ItemFolderSwap : public test::SandboxTest {
protected:
    fs::path item = sandbox / "out" / "Game" / "42 - Map";
    fs::path source = sandbox / "runtime" / "content" / "42";
};

// A folder on another volume than the sandbox, so the swap has to copy; skipped where there is none.
class OtherVolume {
public:
    OtherVolume()
    {
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
            path_ = fs::path("/dev/shm") / ("bkf-test-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
            fs::create_directories(path_);
        }
    }
    ~OtherVolume()
    {
        std::error_code ec;
        if (!path_.empty()) {
            fs::remove_all(path_, ec);
        }
    }
    bool available(const fs::path& elsewhere) const
    {
        struct stat here {};
        struct stat there {};
        return !path_.empty() && ::stat(path_.c_str(), &here) == 0 &&
               ::stat(elsewhere.c_str(), &there) == 0 && here.st_dev != there.st_dev;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST_F(ItemFolderSwap, MovesTheNewDownloadInPlaceOfTheEarlierOne)
{
    write_file(item / "old.txt", "old");
    _write_item_metadata(item, "240", "Game", "42", "Map");
    write_file(source / "maps" / "new.bsp", "new");
    replace_item_folder(source, item);
    EXPECT_EQ(read_file(item / "maps" / "new.bsp"), "new");
    EXPECT_FALSE(fs::exists(item / "old.txt"));
    // No second copy of the item stays in the runtime folder.
    EXPECT_FALSE(fs::exists(source));
    EXPECT_FALSE(fs::exists(incoming_item_folder(item)));
    EXPECT_FALSE(fs::exists(previous_item_folder(item)));
}

// The files the user added to the item folder outlive an update; the files the new copy brings
// replace their earlier versions, and a file the item no longer has goes. The item's marker then
// records the delivery alone, so a user file deleted later does not make the item incomplete.
TEST_F(ItemFolderSwap, AnUpdateKeepsTheUsersFilesAndRecordsOnlyTheDelivery)
{
    write_file(item / "maps" / "level.bsp", "old level");
    write_file(item / "readme.txt", "dropped by the update");
    _write_item_metadata(item, "240", "Game", "42", "Map", 100);
    write_file(item / "user.cfg", "mine");
    write_file(item / "maps" / "custom" / "own.cfg", "my map settings");
    write_file(item / "notes.txt", "the user's notes");  // the update brings a file of that name
    write_file(source / "maps" / "level.bsp", "new level!");
    write_file(source / "notes.txt", "delivered notes");

    replace_item_folder(source, item);

    EXPECT_EQ(read_file(item / "user.cfg"), "mine");
    EXPECT_EQ(read_file(item / "maps" / "custom" / "own.cfg"), "my map settings");
    EXPECT_EQ(read_file(item / "maps" / "level.bsp"), "new level!");
    EXPECT_EQ(read_file(item / "notes.txt"), "delivered notes");
    EXPECT_FALSE(fs::exists(item / "readme.txt"));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_FALSE(fs::exists(incoming_item_folder(item)));
    EXPECT_FALSE(fs::exists(previous_item_folder(item)));

    // What the delivery's recording does after the swap.
    _write_item_metadata(item, "240", "Game", "42", "Map", 200);
    const std::optional<ItemFolderMetadata> marker = _read_item_folder_metadata(item);
    ASSERT_TRUE(marker && marker->files);
    const std::vector<RecordedFile> delivered{{"maps/level.bsp", 10}, {"notes.txt", 15}};
    EXPECT_EQ(*marker->files, delivered);
    fs::remove(item / "user.cfg");
    EXPECT_TRUE(_recorded_files_present(item, delivered));

    // The next update tells the user's files by that record too.
    write_file(source / "maps" / "level.bsp", "third level");
    replace_item_folder(source, item);
    EXPECT_EQ(read_file(item / "maps" / "custom" / "own.cfg"), "my map settings");
    EXPECT_FALSE(fs::exists(item / "notes.txt"));
}

// An earlier copy whose marker records no files (an older version of the program wrote it): every
// file the new copy lacks stays, none replaces one of the new copy, and the old marker does not.
TEST_F(ItemFolderSwap, WithoutARecordEveryFileTheNewCopyLacksStays)
{
    write_file(item / ITEM_MARKER_NAME,
               R"({"appId": "240", "appName": "Game", "fileId": "42", "title": "Map"})");
    write_file(item / "maps" / "level.bsp", "old level");
    write_file(item / "dropped.txt", "the item's, or the user's");
    write_file(item / "sub" / "user.ini", "mine");
    write_file(source / "maps" / "level.bsp", "new level");

    replace_item_folder(source, item);

    EXPECT_EQ(read_file(item / "maps" / "level.bsp"), "new level");
    EXPECT_EQ(read_file(item / "dropped.txt"), "the item's, or the user's");
    EXPECT_EQ(read_file(item / "sub" / "user.ini"), "mine");
    EXPECT_FALSE(_read_item_folder_metadata(item));
    _write_item_metadata(item, "240", "Game", "42", "Map");
    const std::optional<ItemFolderMetadata> marker = _read_item_folder_metadata(item);
    ASSERT_TRUE(marker && marker->files);
    EXPECT_EQ(*marker->files, (std::vector<RecordedFile>{{"maps/level.bsp", 9}}));
}

// A file of the earlier copy is never carried through a link the new copy has in its place.
TEST_F(ItemFolderSwap, NoFileIsCarriedThroughALinkOfTheNewCopy)
{
    write_file(item / "cfg" / "user.ini", "mine");
    write_file(item / "data.bin", "old");
    write_file(sandbox / "elsewhere" / "keep.txt", "not the item's");
    write_file(source / "data.bin", "new");
    fs::create_directory_symlink(sandbox / "elsewhere", source / "cfg");

    replace_item_folder(source, item);

    EXPECT_EQ(read_file(item / "data.bin"), "new");
    EXPECT_FALSE(fs::exists(sandbox / "elsewhere" / "user.ini"));
    EXPECT_TRUE(fs::is_symlink(item / "cfg"));
}

// The runtime folder on another volume than the output area: the swap has to copy.
class ItemFolderSwapAcrossVolumes : public ItemFolderSwap {
protected:
    void SetUp() override
    {
        if (!volume.available(sandbox.path())) {
            GTEST_SKIP() << "no second volume here";
        }
        write_file(item / "old.txt", "old");
        _write_item_metadata(item, "240", "Game", "42", "Map");
    }
    OtherVolume volume;
    fs::path far_source = volume.path() / "content" / "42";
};

TEST_F(ItemFolderSwapAcrossVolumes, TheSourceGoesOnceTheCopyIsInPlace)
{
    write_file(far_source / "maps" / "new.bsp", "new");
    replace_item_folder(far_source, item);
    EXPECT_EQ(read_file(item / "maps" / "new.bsp"), "new");
    EXPECT_FALSE(fs::exists(item / "old.txt"));
    EXPECT_FALSE(fs::exists(far_source));
}

TEST_F(ItemFolderSwapAcrossVolumes, ACopyThatFailsKeepsTheEarlierDownload)
{
    write_file(far_source / "a.bin", "aaaa");
    // A named pipe cannot be copied as a file, so the copy fails part-way.
    ASSERT_EQ(::mkfifo((far_source / "z.fifo").c_str(), 0600), 0);
    EXPECT_THROW(replace_item_folder(far_source, item), OsError);
    EXPECT_EQ(read_file(item / "old.txt"), "old");
    EXPECT_FALSE(fs::exists(item / "a.bin"));
    EXPECT_FALSE(fs::exists(incoming_item_folder(item)));
    EXPECT_EQ(read_file(far_source / "a.bin"), "aaaa");
}

}  // namespace
}  // namespace bkf
