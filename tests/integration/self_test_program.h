// Running the `brackenfold` program itself in its windowless mode against the simulator: a run
// whose output is collected while it goes, and the fixture that gives it a data root of its own.
#pragma once

#include <signal.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline_fixture.h"
#include "platform/process.h"

namespace bkf::test {

// A started program whose standard output and error are collected on two threads.
class ProgramRun {
public:
    // Runs the program, or with `program` another one (a shell that sets limits and then runs it).
    explicit ProgramRun(const std::vector<std::string>& args,
                        const std::filesystem::path& program = BKF_BRACKENFOLD_EXE)
        : child_(ChildProcess::start({program, args, {}}, account_from_environment())),
          out_reader_([this] { collect(ProcessStream::out, out_); }),
          err_reader_([this] { collect(ProcessStream::err, err_); })
    {
    }
    ~ProgramRun()
    {
        child_->kill();
        child_->wait_for(std::chrono::seconds(10));
        for (std::thread* reader : {&out_reader_, &err_reader_}) {
            if (reader->joinable()) {
                reader->join();
            }
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The program reads a Steam account from its environment, but no child inherits those variables:
    // a test that sets them hands them on explicitly.
    static std::vector<std::string> account_from_environment()
    {
        std::vector<std::string> entries;
        for (const char* name : {"BKF_STEAM_USERNAME", "STEAM_USERNAME", "BKF_STEAM_PASSWORD",
                                 "STEAM_PASSWORD", "BKF_STEAM_GUARD_CODE", "STEAM_GUARD_CODE"}) {
            if (const char* value = std::getenv(name)) {
                entries.push_back(std::string(name) + "=" + value);
            }
        }
        return entries;
    }

    // Waits for the program to end and for both streams to close; its exit status, or nothing on
    // time-out (a negative signal number when a signal ended it).
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const std::optional<int> status = child_->wait_for(limit);
        if (status) {
            for (std::thread* reader : {&out_reader_, &err_reader_}) {
                if (reader->joinable()) {
                    reader->join();
                }
            }
        }
        return status;
    }

    // The program's console text, with Windows' line ends ("\r\n", which the C runtime writes for
    // each "\n" on a console stream) read as "\n": tests compare the lines.
    std::string out() const
    {
        std::lock_guard guard(mutex_);
        return console_lines(out_);
    }
    std::string err() const
    {
        std::lock_guard guard(mutex_);
        return console_lines(err_);
    }
    ChildProcess& process() { return *child_; }

private:
    static std::string console_lines(std::string text)
    {
#ifdef _WIN32
        std::size_t kept = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                text[kept++] = text[i];
            }
        }
        text.resize(kept);
#endif
        return text;
    }

    void collect(ProcessStream stream, std::string& into)
    {
        for (ReadResult got;
             (got = child_->read(stream, std::chrono::seconds(1))).status != ReadStatus::closed;) {
            std::lock_guard guard(mutex_);
            into += got.bytes;
        }
    }

    std::shared_ptr<ChildProcess> child_;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::thread out_reader_;
    std::thread err_reader_;
};

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end.
inline ProgramResult run_program(const std::vector<std::string>& args)
{
    ProgramRun run(args);
    const int status = run.wait().value_or(-1);
    return {status, run.out(), run.err()};
}

// Whether a process with this id runs (a zombie does not count).
inline bool process_alive(long pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t state_at = stat.rfind(')');
    return state_at != std::string::npos && state_at + 2 < stat.size() && stat[state_at + 2] != 'Z';
}

// The living processes whose command line (its arguments, each ended by a NUL) `matches` accepts.
inline std::vector<long> living_processes(const std::function<bool(const std::string&)>& matches)
{
    std::vector<long> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (matches(read_file(entry.path() / "cmdline")) && process_alive(std::stol(name))) {
            found.push_back(std::stol(name));
        }
    }
    return found;
}

class SelfTestProgram : public PipelineTest {
protected:
    // The program finds its data in LOCALAPPDATA (the sandbox); its output root is set there too.
    void SetUp() override
    {
        PipelineTest::SetUp();
        // English texts on the program's first run, whatever the machine's language.
        env.push_back(std::make_unique<ScopedEnv>("LC_ALL", "en_US.UTF-8"));
        write_file(program_data / "config" / "output_path.json",
                   nlohmann::json{{"path", output.string()}}.dump());
    }

    // The program's per-user folder: its data root and, inside, its SteamCMD runtime folder.
    std::filesystem::path program_data = sandbox / "localappdata" / "Brackenfold";
};

}  // namespace bkf::test
