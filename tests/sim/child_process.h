// A child process for the simulator's tests: standard input to write to, standard output and error
// collected by a reader thread, and waits with time limits.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bkf::sim::test {

struct ExitStatus {
    int code = -1;   // exit status, -1 when killed by a signal
    int signal = 0;  // the signal that ended it, 0 when it exited
};

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& exe, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write_input(const std::string& text);
    void close_input();
    // Everything the child printed so far (standard output and error together).
    std::string output() const;
    bool wait_for_output(const std::string& needle,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // The exit status once the child ended within the limit.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    void send_signal(int signal);

private:
    int pid_ = -1;
    int input_ = -1;
    std::optional<ExitStatus> status_;
    mutable std::mutex mutex_;
    std::string output_;
    std::thread reader_;
};

}  // namespace bkf::sim::test
