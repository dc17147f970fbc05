// SteamCMD as a child process: its command line, and the two reader threads that feed its console
// lines (and its prompts, which have no line end) to the session's tracking.
#pragma once

#include <chrono>
#include <functional>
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

// How long a SteamCMD that is asked to stop may take before it is killed.
inline constexpr std::chrono::seconds CANCEL_GRACE{5};

// How long a SteamCMD run may go without a console line, a log line or a new byte on disk before
// it counts as hung and is stopped. A run waiting for the user is never stopped this way.
inline constexpr std::chrono::minutes STEAMCMD_STALL_LIMIT{10};

// The run of `steamcmd` in the runtime folder: the login arguments, then
// "+workshop_download_item APP FILE +quit", each as an argument of its own.
ProcessSpec steamcmd_launch_spec(const RuntimePaths& paths, std::vector<std::string> login_arguments,
                                 std::string_view app_id, std::string_view file_id);

// How the readers of one run answer its prompts: with the login mode's account (none when
// anonymous), writing to and stopping this process.
ConsolePrompts steamcmd_prompts(const std::shared_ptr<ChildProcess>& process,
                                const std::optional<SteamAccountProfile>& profile);

// Reads one stream of the process until it ends and hands every line, and every prompt that stays
// quiet without a line end, to the tracking. With `accept`, a line goes to the tracking only while
// it returns true; once it returns false the reading stops.
void read_console_stream(const std::shared_ptr<DownloadSession>& session,
                         const std::shared_ptr<ChildProcess>& process, ProcessStream stream,
                         const std::string& source, const ConsolePrompts& prompts,
                         const std::function<bool(const std::function<void()>& consume_line)>& accept = {});

// Starts a thread running the function; the manager's default is a plain std::thread. Throws
// std::system_error when no thread can be started.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
ThreadStarter default_thread_starter();

// The two reader threads of one SteamCMD run. Each holds what it touches (the session and the
// process), so one that outlives its run is left to end with its stream; but once the run is
// retired, no line of it reaches the session any more, so the evidence of the next run is its own
// (a grandchild of SteamCMD may keep the streams open long after SteamCMD has exited).
class SteamCmdReaders {
public:
    // Throws std::system_error when a reader cannot be started; a reader already started is
    // retired then, and the caller must stop the process.
    SteamCmdReaders(const std::shared_ptr<DownloadSession>& session,
                    const std::shared_ptr<ChildProcess>& process,
                    const std::optional<SteamAccountProfile>& profile,
                    const ThreadStarter& start_thread = default_thread_starter());
    // Retires the readers; one still running is detached.
    ~SteamCmdReaders();
    SteamCmdReaders(const SteamCmdReaders&) = delete;
    SteamCmdReaders& operator=(const SteamCmdReaders&) = delete;

    // Waits up to `limit` for both readers to end; true when they have (they are joined then).
    bool join_for(std::chrono::milliseconds limit);

    // From its return on, no line of this run reaches the session; a line being handed over at
    // that moment is finished first.
    void retire();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

}  // namespace bkf
