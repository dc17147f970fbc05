#include "engine/steamcmd.h"

#include <condition_variable>
#include <mutex>

#include "engine/download_session.h"
#include "engine/progress_tracking.h"
#include "storage/text_helpers.h"

namespace bkf {

ProcessSpec steamcmd_launch_spec(const RuntimePaths& paths, std::vector<std::string> login_arguments,
                                 std::string_view app_id, std::string_view file_id)
{
    ProcessSpec spec;
    spec.program = paths.steamcmd;
    spec.arguments = std::move(login_arguments);
    spec.arguments.insert(spec.arguments.end(),
                          {"+workshop_download_item", std::string(app_id), std::string(file_id), "+quit"});
    spec.working_dir = paths.steamcmd.parent_path();
    return spec;
}

std::vector<std::string> ConsoleLineSplitter::feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (const char c : bytes) {
        if (c == '\n' && last_was_cr_) {
            last_was_cr_ = false;
            continue;  // the LF of a CR LF pair
        }
        last_was_cr_ = c == '\r';
        if (c == '\n' || c == '\r') {
            lines.push_back(std::move(pending_));
            pending_.clear();
        } else {
            pending_.push_back(c);
        }
    }
    return lines;
}

std::optional<std::string> ConsoleLineSplitter::take_partial()
{
    if (pending_.empty()) {
        return std::nullopt;
    }
    std::string partial = std::move(pending_);
    pending_.clear();
    return partial;
}

void handle_console_line(DownloadSession& session, ChildProcess& process, const std::string& source,
                         const std::string& line, const std::optional<SteamAccountProfile>& profile)
{
    parse_process_line(session, source, line);
    const std::string lowered = to_lower(normalise_reason(line));
    // The mobile authenticator's prompt ("Two-factor code:") asks for the same code.
    if (lowered.find("steam guard code") != std::string::npos ||
        lowered.find("two-factor code") != std::string::npos) {
        const std::string code = profile ? trim_whitespace(profile->guard_code) : std::string();
        if (!code.empty() && process.stdin_open() && process.running()) {
            process.write_stdin(code + "\n");
            return;
        }
        {
            std::lock_guard guard(session.lock);
            session.diagnostics.last_error = "Steam Guard code required";
        }
        process.terminate();
        return;
    }
    // The cleaned line loses a final colon, so a bare "password:" prompt is looked for in the raw line.
    const bool password_prompt = lowered.find("password:") != std::string::npos ||
                                 to_lower(line).find("password:") != std::string::npos;
    if (password_prompt && profile && trim_whitespace(profile->password).empty()) {
        {
            std::lock_guard guard(session.lock);
            session.diagnostics.last_error = "Steam password required";
        }
        process.terminate();
    }
}

void consume(const std::shared_ptr<DownloadSession>& session, const std::shared_ptr<ChildProcess>& process,
             ProcessStream stream, const std::string& source,
             const std::optional<SteamAccountProfile>& profile)
{
    ConsoleLineSplitter splitter;
    while (true) {
        ReadResult chunk = process->read(stream, QUIET_PROMPT_DELAY);
        if (chunk.status == ReadStatus::closed) {
            break;
        }
        if (chunk.status == ReadStatus::timeout) {
            if (auto partial = splitter.take_partial()) {
                handle_console_line(*session, *process, source, *partial, profile);
            }
            continue;
        }
        for (const std::string& line : splitter.feed(chunk.bytes)) {
            handle_console_line(*session, *process, source, line, profile);
        }
    }
    if (auto partial = splitter.take_partial()) {
        handle_console_line(*session, *process, source, *partial, profile);
    }
}

struct SteamCmdReaders::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

SteamCmdReaders::SteamCmdReaders(const std::shared_ptr<DownloadSession>& session,
                                 const std::shared_ptr<ChildProcess>& process,
                                 const std::optional<SteamAccountProfile>& profile)
    : shared_(std::make_shared<Shared>())
{
    shared_->running = 2;
    for (const auto& [stream, source] :
         {std::pair{ProcessStream::out, "stdout"}, std::pair{ProcessStream::err, "stderr"}}) {
        threads_.emplace_back(
            [shared = shared_, session, process, profile, stream = stream, source = source] {
                try {
                    consume(session, process, stream, source, profile);
                } catch (...) {
                    // A reader never takes the worker down; the run's outcome is judged from the files.
                }
                std::lock_guard guard(shared->mutex);
                --shared->running;
                shared->changed.notify_all();
            });
    }
}

SteamCmdReaders::~SteamCmdReaders()
{
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.detach();
        }
    }
}

void SteamCmdReaders::join_for(std::chrono::milliseconds limit)
{
    bool all_done = false;
    {
        std::unique_lock guard(shared_->mutex);
        all_done = shared_->changed.wait_for(guard, limit, [this] { return shared_->running == 0; });
    }
    for (std::thread& thread : threads_) {
        if (!thread.joinable()) {
            continue;
        }
        if (all_done) {
            thread.join();
        } else {
            thread.detach();
        }
    }
}

}  // namespace bkf
