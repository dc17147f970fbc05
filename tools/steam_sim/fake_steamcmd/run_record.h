// One JSON line per run of the fake SteamCMD, appended to the file named by BKF_SIM_RECORD, so tests
// can count runs and check the arguments, and benchmarks can see when a run ended ("ended_at",
// steady-clock seconds) and the CPU time it used ("cpu_seconds"). Secrets are masked before they get here. A
// run ended by SIGTERM or Ctrl+C (a cancelled download) still leaves its line, marked "signal": "terminated".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bkf::sim {

class RunRecord {
public:
    RunRecord(std::filesystem::path file, const std::vector<std::string>& masked_args);

    void set_login(const std::string& login, bool guard_code_given);
    // A download starts with the outcome "started"; finish_download sets the outcome of the last one.
    void begin_download(const std::string& app_id, const std::string& item_id, int run);
    void finish_download(const std::string& outcome);
    // The bytes of the last download that an earlier run had left in the downloads folder.
    void set_resumed_bytes(std::uint64_t bytes);
    // Writes the line once: with the exit status, or with the signal the process is about to die of,
    // or marked as hanging (the process will be killed).
    void write_exit(int exit_code);
    void write_signal(const std::string& signal);
    void write_hang();

private:
    void arm_termination_line();
    void write();
    std::filesystem::path file_;
    nlohmann::ordered_json line_;
    bool written_ = false;
};

}  // namespace bkf::sim
