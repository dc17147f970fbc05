// SteamCMD as a child process: its command line, and the two reader threads that feed its console
// lines (and its prompts, which have no line end) to the session's tracking.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/runtime_folder.h"
#include "platform/process.h"

namespace bkf {

class DownloadSession;
struct ConsolePrompts;

// The run of `steamcmd` in the runtime folder: the login arguments, then
// "+workshop_download_item APP FILE +quit", each as an argument of its own.
ProcessSpec steamcmd_launch_spec(const RuntimePaths& paths, std::vector<std::string> login_arguments,
                                 std::string_view app_id, std::string_view file_id);

// How the readers of one run answer its prompts: with the login mode's account (none when
// anonymous), writing to and stopping this process.
ConsolePrompts steamcmd_prompts(const std::shared_ptr<ChildProcess>& process,
                                const std::optional<SteamAccountProfile>& profile);

// Reads one stream of the process until it ends and hands every line, and every prompt that stays
// quiet without a line end, to the tracking.
void read_console_stream(const std::shared_ptr<DownloadSession>& session,
                         const std::shared_ptr<ChildProcess>& process, ProcessStream stream,
                         const std::string& source, const ConsolePrompts& prompts);

// The two reader threads of one SteamCMD run. Each holds what it touches (the session and the
// process), so one that outlives join_for is left to end with its stream.
class SteamCmdReaders {
public:
    SteamCmdReaders(const std::shared_ptr<DownloadSession>& session,
                    const std::shared_ptr<ChildProcess>& process,
                    const std::optional<SteamAccountProfile>& profile);
    ~SteamCmdReaders();
    SteamCmdReaders(const SteamCmdReaders&) = delete;
    SteamCmdReaders& operator=(const SteamCmdReaders&) = delete;

    // Waits up to `limit` for both readers; a reader still running is detached.
    void join_for(std::chrono::milliseconds limit);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

}  // namespace bkf
