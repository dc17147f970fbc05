// SteamCMD as a child process: its command line, and the two reader threads that feed its console
// lines to the session's tracking and answer its prompts for a Steam Guard code or a password.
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

// How long a partial console line must stay quiet before it counts as a prompt.
inline constexpr std::chrono::milliseconds QUIET_PROMPT_DELAY{300};

// The run of `steamcmd` in the runtime folder: the login arguments, then
// "+workshop_download_item APP FILE +quit", each as an argument of its own.
ProcessSpec steamcmd_launch_spec(const RuntimePaths& paths, std::vector<std::string> login_arguments,
                                 std::string_view app_id, std::string_view file_id);

// Splits a byte stream into lines (at LF, CR or CR LF). A partial line that stayed quiet is handed
// out once as a line of its own, so a prompt without a line end is seen.
class ConsoleLineSplitter {
public:
    // Complete lines in the bytes added (without their line ends).
    std::vector<std::string> feed(std::string_view bytes);
    // The pending partial line, taken out, when there is one.
    std::optional<std::string> take_partial();

private:
    std::string pending_;
    bool last_was_cr_ = false;
};

// One console line as the reader handles it: tracking, then the prompts. `profile` is the login
// mode's account (none in anonymous mode).
void handle_console_line(DownloadSession& session, ChildProcess& process, const std::string& source,
                         const std::string& line, const std::optional<SteamAccountProfile>& profile);

// Reads one stream of the process until it ends, handing every line (and every quiet prompt) to
// handle_console_line.
void consume(const std::shared_ptr<DownloadSession>& session, const std::shared_ptr<ChildProcess>& process,
             ProcessStream stream, const std::string& source,
             const std::optional<SteamAccountProfile>& profile);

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
