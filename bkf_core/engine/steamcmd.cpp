#include "engine/steamcmd.h"

#include <condition_variable>
#include <mutex>

#include "engine/download_session.h"
#include "engine/line_splitter.h"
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

ConsolePrompts steamcmd_prompts(const std::shared_ptr<ChildProcess>& process,
                                const std::optional<SteamAccountProfile>& profile)
{
    ConsolePrompts prompts;
    prompts.account_mode = profile.has_value();
    if (profile) {
        prompts.guard_code = trim_whitespace(profile->guard_code);
        prompts.password = trim_whitespace(profile->password);
    }
    // The callbacks hold the process weakly: a reader never keeps an ended run alive.
    std::weak_ptr<ChildProcess> weak = process;
    prompts.write_input = [weak](const std::string& text) {
        if (auto child = weak.lock(); child && child->stdin_open() && child->running()) {
            child->write_stdin(text);
        }
    };
    prompts.terminate = [weak] {
        if (auto child = weak.lock(); child && child->running()) {
            child->terminate();
        }
    };
    return prompts;
}

void read_console_stream(const std::shared_ptr<DownloadSession>& session,
                         const std::shared_ptr<ChildProcess>& process, ProcessStream stream,
                         const std::string& source, const ConsolePrompts& prompts)
{
    LineSplitter splitter;
    while (true) {
        ReadResult chunk = process->read(stream, LineSplitter::DEFAULT_QUIET);
        if (chunk.status == ReadStatus::closed) {
            break;
        }
        if (chunk.status == ReadStatus::timeout) {
            if (auto partial = splitter.take_quiet_partial()) {
                consume(*session, source, *partial, prompts);
            }
            continue;
        }
        for (const std::string& line : splitter.feed(chunk.bytes)) {
            consume(*session, source, line, prompts);
        }
    }
    if (auto rest = splitter.finish()) {
        consume(*session, source, *rest, prompts);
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
    const ConsolePrompts prompts = steamcmd_prompts(process, profile);
    shared_->running = 2;
    for (const auto& [stream, source] :
         {std::pair{ProcessStream::out, "stdout"}, std::pair{ProcessStream::err, "stderr"}}) {
        threads_.emplace_back(
            [shared = shared_, session, process, prompts, stream = stream, source = source] {
                try {
                    read_console_stream(session, process, stream, source, prompts);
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
