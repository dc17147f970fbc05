/*
 * Builds the command line for one Workshop item, then pumps the console of the running process
 * into the session. Two threads, one per stream, run the same read loop, and both pass their lines
 * through one gate shared with the owning object. That gate serializes the lines of the two
 * streams and can be shut for good, after which a thread may outlive its owner without touching
 * the session. The gate and the thread count live in a shared block, so a detached thread still
 * finds them.
 */
#include "engine/steamcmd.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "engine/download_session.h"
#include "engine/line_splitter.h"
#include "engine/progress_tracking.h"
#include "engine/steam_fields.h"
#include "text/text_helpers.h"

namespace bkf {

ProcessSpec steamcmd_launch_spec(const RuntimePaths& paths, std::vector<std::string> login_arguments,
                                 std::string_view app_id, std::string_view file_id)
{
    if (!is_steam_id(app_id) || !is_steam_id(file_id)) {
        // Checked where ids enter the program; this is the last guard before the command line.
        throw std::invalid_argument("SteamCMD was not started: an item or app id is not a Steam id");
    }
    ProcessSpec spec;
    spec.program = paths.steamcmd;
    spec.arguments = std::move(login_arguments);
    // The login arguments stay in front because SteamCMD works through its commands from left to
    // right: the download needs the login, and the quit has to come last.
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
        // The weak pointer is locked for the length of the call, so the process object cannot
        // vanish between the checks and the write. An answer for an ended process or a closed
        // input is dropped silently.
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

// Blocks the calling thread until the stream closes or `accept` returns false. Text arrives in
// chunks of any size, so the splitter keeps an unfinished line until its end comes or the stream
// falls quiet.
void read_console_stream(const std::shared_ptr<DownloadSession>& session,
                         const std::shared_ptr<ChildProcess>& process, ProcessStream stream,
                         const std::string& source, const ConsolePrompts& prompts,
                         const std::function<bool(const std::function<void()>& consume_line)>& accept)
{
    // False once the reading should stop.
    const auto hand_over = [&](const std::string& line) {
        const auto consume_line = [&] { consume(*session, source, line, prompts); };
        if (!accept) {
            consume_line();
            return true;
        }
        return accept(consume_line);
    };
    LineSplitter splitter;
    while (true) {
        ReadResult chunk = process->read(stream, LineSplitter::DEFAULT_QUIET);
        if (chunk.status == ReadStatus::closed) {
            break;
        }
        if (chunk.status == ReadStatus::timeout) {
            // A prompt has no line end, so silence is the sign that it is complete. Without this
            // step the prompt would stay in the splitter while SteamCMD waits for its answer.
            if (auto partial = splitter.take_quiet_partial(); partial && !hand_over(*partial)) {
                return;
            }
            // The empty function asks whether to go on without handing over a line.
            if (accept && !accept({})) {
                return;  // checked on every quiet spell, so a retired reader of a silent stream ends too
            }
            continue;
        }
        for (const std::string& line : splitter.feed(chunk.bytes)) {
            if (!hand_over(line)) {
                return;
            }
        }
    }
    // A last line without a line end is still in the splitter when the stream closes. The answer
    // of hand_over no longer matters, since reading ends here either way.
    if (auto rest = splitter.finish()) {
        hand_over(*rest);
    }
}

ThreadStarter default_thread_starter()
{
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

// Two separate locks: `mutex` guards the count of running readers, `hand_over` guards `retired`
// and the call into the session. A slow line therefore does not block the bookkeeping that
// join_for waits on.
struct SteamCmdReaders::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    // Held while a line is handed to the session, so `retire` waits for that line.
    std::mutex hand_over;
    bool retired = false;
};

SteamCmdReaders::SteamCmdReaders(const std::shared_ptr<DownloadSession>& session,
                                 const std::shared_ptr<ChildProcess>& process,
                                 const std::optional<SteamAccountProfile>& profile,
                                 const ThreadStarter& start_thread)
    : shared_(std::make_shared<Shared>())
{
    const ConsolePrompts prompts = steamcmd_prompts(process, profile);
    // The flag is checked and the line consumed under one lock, so no line can slip in between a
    // check and a retirement. The same lock keeps the two readers from entering the session at
    // once.
    const auto accept = [shared = shared_](const std::function<void()>& consume_line) {
        std::lock_guard guard(shared->hand_over);
        if (shared->retired) {
            return false;
        }
        if (consume_line) {
            consume_line();
        }
        return true;
    };
    try {
        for (const auto& [stream, source] :
             {std::pair{ProcessStream::out, "stdout"}, std::pair{ProcessStream::err, "stderr"}}) {
            {
                // Counted before the thread starts. Counting inside the thread would let join_for
                // see zero while a reader had yet to begin, and then block in join past its limit.
                std::lock_guard guard(shared_->mutex);
                ++shared_->running;
            }
            try {
                threads_.push_back(start_thread(
                    [shared = shared_, session, process, prompts, accept, stream = stream, source = source] {
                        try {
                            read_console_stream(session, process, stream, source, prompts, accept);
                        } catch (...) {
                            // A reader never takes the worker down; the run's outcome is judged from the
                            // files.
                        }
                        // Reached after a normal end and after a swallowed exception alike, so a
                        // failed reader cannot leave join_for waiting for a count that never
                        // falls.
                        std::lock_guard guard(shared->mutex);
                        --shared->running;
                        shared->changed.notify_all();
                    }));
            } catch (...) {
                // The thread body never ran, so nothing else would take this reader off the count.
                std::lock_guard guard(shared_->mutex);
                --shared_->running;
                throw;
            }
        }
    } catch (...) {
        // The reader that did start must neither outlive this object as a joinable thread (that
        // would end the program) nor feed the session a run its caller gives up.
        retire();
        for (std::thread& thread : threads_) {
            thread.detach();
        }
        throw;
    }
}

SteamCmdReaders::~SteamCmdReaders()
{
    // Waits for a line being consumed, so destruction can take as long as that line does. Retiring
    // comes before detaching, so a thread let go here finds the gate shut.
    retire();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.detach();
        }
    }
}

// A timed wait on the count stands in for a timed join, which std::thread lacks. On a timeout
// nothing is joined or retired, and the call may be repeated.
bool SteamCmdReaders::join_for(std::chrono::milliseconds limit)
{
    {
        std::unique_lock guard(shared_->mutex);
        if (!shared_->changed.wait_for(guard, limit, [this] { return shared_->running == 0; })) {
            return false;
        }
    }
    // The readers have counted themselves out by now, so these joins wait just for the threads to
    // leave their bodies. A later call finds nothing joinable and returns true again.
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    return true;
}

// Must not be called from code that runs while a line is consumed: that thread already holds
// `hand_over`, and the mutex is not recursive.
void SteamCmdReaders::retire()
{
    std::lock_guard guard(shared_->hand_over);
    shared_->retired = true;
}

}  // namespace bkf
