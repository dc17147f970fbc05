// Runs `steam-sim serve` as a child process on loopback for tests, benchmarks and the demo:
//
//   bkf::sim::SimProcess sim(catalog_path);
//   setenv("BKF_STEAM_API_URL", sim.base_url().c_str(), 1);
//
// The constructor waits for the base URL line; the destructor stops the simulator and waits for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace bkf::sim {

class SimProcess {
public:
    // Starts `exe serve --catalog catalog`; throws std::runtime_error when it does not print its base
    // URL within `limit`. `exe` defaults to the built simulator (BKF_SIM_EXE).
    explicit SimProcess(const std::filesystem::path& catalog, std::filesystem::path exe = default_exe(),
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // "http://127.0.0.1:PORT"
    const std::string& base_url() const { return base_url_; }

    // Stops the simulator (SIGTERM) and waits for it; returns its exit status. Called by the destructor.
    int stop();

    static std::filesystem::path default_exe();

private:
    std::string base_url_;
    long long pid_ = -1;    // the child's process id (a handle's value on Windows)
    long long input_ = -1;  // the write end of the child's standard input
};

}  // namespace bkf::sim
