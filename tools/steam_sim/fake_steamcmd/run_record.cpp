/*
 * Builds one JSON object during the run and appends it to the record file at the end. Setting the
 * login and starting or finishing a download also re-arm a termination line, a copy of the object
 * so far that stands in if the process is stopped early. The exit, signal and hang writers share
 * write(), which lets just the first of them take effect.
 */
#include "fake_steamcmd/run_record.h"

#include "fake_steamcmd/fake_platform.h"

#include <chrono>
#include <ctime>
#include <fstream>

namespace bkf::sim {

RunRecord::RunRecord(std::filesystem::path file, const std::vector<std::string>& masked_args)
    : file_(std::move(file))
{
    line_["args"] = masked_args;
    line_["login"] = "";
    line_["guard_code_given"] = false;
    line_["downloads"] = nlohmann::ordered_json::array();
    arm_termination_line();
}

void RunRecord::set_login(const std::string& login, bool guard_code_given)
{
    line_["login"] = login;
    line_["guard_code_given"] = guard_code_given;
    arm_termination_line();
}

void RunRecord::begin_download(const std::string& app_id, const std::string& item_id, int run)
{
    line_["downloads"].push_back({{"app", app_id}, {"item", item_id}, {"outcome", "started"}, {"run", run}});
    arm_termination_line();
}

void RunRecord::set_resumed_bytes(std::uint64_t bytes)
{
    // back() on an empty array is undefined, so before the first download the call does nothing.
    if (!line_["downloads"].empty()) {
        line_["downloads"].back()["resumed_bytes"] = bytes;
    }
}

void RunRecord::finish_download(const std::string& outcome)
{
    if (!line_["downloads"].empty()) {
        line_["downloads"].back()["outcome"] = outcome;
        arm_termination_line();
    }
}

void RunRecord::arm_termination_line()
{
    if (file_.empty() || written_) {
        return;
    }
    // Working on a copy keeps "signal" out of line_, which write_exit would otherwise append along
    // with the exit status.
    auto line = line_;
    line["exit_code"] = nullptr;
    line["signal"] = "terminated";
    set_termination_record(file_, line.dump() + "\n");
}

void RunRecord::write_exit(int exit_code)
{
    line_["exit_code"] = exit_code;
    write();
}

void RunRecord::write_signal(const std::string& signal)
{
    line_["exit_code"] = nullptr;
    line_["signal"] = signal;
    write();
}

void RunRecord::write_hang()
{
    line_["exit_code"] = nullptr;
    line_["hang"] = true;
    write();
}

void RunRecord::write()
{
    if (written_ || file_.empty()) {
        return;
    }
    written_ = true;
    // Has to precede the append: on Windows, clearing cuts the file back to its size before the
    // armed line, which would take the final line with it.
    clear_termination_record();
    // When the run ended and what it cost, for timing the program that waits on it: the steady
    // clock (CLOCK_MONOTONIC on Linux, comparable between processes) and this process's CPU time.
    line_["ended_at"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    line_["cpu_seconds"] = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << line_.dump() << "\n";
}

}  // namespace bkf::sim
