// A child process started without a shell, with its three standard streams as pipes. Reading
// waits with a time limit, so a reader can notice a quiet partial line (a prompt that waits for
// input). Used for SteamCMD; every member may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

struct ProcessSpec {
    std::filesystem::path program;       // run directly, never through a shell
    std::vector<std::string> arguments;  // UTF-8, each passed as one argument (program not included)
    std::filesystem::path working_dir;   // empty: the caller's
};

enum class ProcessStream { out, err };

enum class ReadStatus { data, timeout, closed };

struct ReadResult {
    ReadStatus status = ReadStatus::closed;
    std::string bytes;  // raw bytes as the child wrote them (status data only)
};

class ChildProcess {
public:
    // Starts the program. Throws OsError with the system's text when it cannot be started. The child
    // inherits this program's environment but the Steam account's variables (see
    // child_environment.h), with the "NAME=value" entries of `environment` set over it; only an entry
    // there passes an account variable on.
    static std::shared_ptr<ChildProcess> start(const ProcessSpec& spec,
                                               const std::vector<std::string>& environment = {});

    // Outside Windows, what the child started and left running is killed when this object goes (a
    // running child with it) and when this program ends, however it ends.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes to the child's standard input; false when it is closed or the write failed.
    bool write_stdin(std::string_view bytes);
    void close_stdin();
    bool stdin_open() const;

    // Waits up to `limit` for bytes on one stream. Only one thread should read a given stream.
    ReadResult read(ProcessStream stream, std::chrono::milliseconds limit);

    // The exit status once the child has ended (a negative signal number when a signal ended it
    // outside Windows), nothing while it runs.
    std::optional<int> poll();
    bool running() { return !poll().has_value(); }
    // Waits up to `limit` for the child to end; returns its exit status, or nothing on time-out.
    std::optional<int> wait_for(std::chrono::milliseconds limit);

    // Asks this process and what it started to end: SIGTERM to its process group, or
    // TerminateProcess on Windows.
    // Returns false when the request failed; an ended child is no error.
    bool terminate();
    // Ends this process at once: SIGKILL, or TerminateProcess on Windows.
    bool kill();

    long pid() const { return pid_; }

private:
    struct Native;
    ChildProcess();

    std::unique_ptr<Native> native_;
    long pid_ = 0;
    mutable std::mutex state_mutex_;
    std::optional<int> exit_code_;
};

// Stops a child the way a user's cancel does: terminate, wait up to `grace`, then kill when it
// still runs or the request failed. Errors are ignored.
void stop_process(ChildProcess& process, std::chrono::milliseconds grace);

}  // namespace bkf
