// SteamCMD's command line, the console reader (quiet prompts and their answers) and
// the swap that replaces an item folder.
#include <sys/stat.h>

#include "engine/download_session.h"
#include "engine/item_folder_swap.h"
#include "engine/progress_tracking.h"
#include "engine/steamcmd.h"
#include "test_fixtures.h"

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

class ItemFolderSwap : public test::SandboxTest {
protected:
    fs::path item = sandbox / "out" / "Game" / "42 - Map";
    fs::path source = sandbox / "runtime" / "content" / "42";
};

TEST_F(ItemFolderSwap, ReplacesTheEarlierDownloadByTheNewOne)
{
    write_file(item / "old.txt", "old");
    write_file(item / ".bkf-item.json", "{}");
    write_file(source / "maps" / "new.bsp", "new");
    replace_item_folder(source, item);
    EXPECT_EQ(read_file(item / "maps" / "new.bsp"), "new");
    EXPECT_FALSE(fs::exists(item / "old.txt"));
    EXPECT_TRUE(fs::exists(source / "maps" / "new.bsp"));  // the runtime copy stays
    EXPECT_FALSE(fs::exists(incoming_item_folder(item)));
    EXPECT_FALSE(fs::exists(previous_item_folder(item)));
}

TEST_F(ItemFolderSwap, ACopyThatFailsKeepsTheEarlierDownload)
{
    write_file(item / "old.txt", "old");
    write_file(source / "a.bin", "aaaa");
    // A named pipe cannot be copied as a file, so the copy fails part-way.
    ASSERT_EQ(::mkfifo((source / "z.fifo").c_str(), 0600), 0);
    EXPECT_ANY_THROW(replace_item_folder(source, item));
    EXPECT_EQ(read_file(item / "old.txt"), "old");
    EXPECT_FALSE(fs::exists(item / "a.bin"));
    EXPECT_FALSE(fs::exists(incoming_item_folder(item)));
}

}  // namespace
}  // namespace bkf
