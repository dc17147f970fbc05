// A stand-in for Valve's SteamCMD that plays the scenarios of the simulator's catalog. It lives in
// a SteamCMD folder (as steamcmd.sh or steamcmd.exe) and works beside itself: logs/, steamapps/ and
// its run counters are next to the running program, wherever it was copied.
//
// Environment: BKF_SIM_CATALOG (the catalog; default catalog.json beside the program) and
// BKF_SIM_RECORD (a file that gets one JSON line per run; none when unset).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "fake_steamcmd/bootstrap_update.h"
#include "fake_steamcmd/fake_platform.h"
#include "fake_steamcmd/steamcmd_run.h"

namespace {

std::string env_or(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    using namespace bkf::sim;

    const fs::path root = running_program_folder(argc > 0 ? argv[0] : nullptr);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const fs::path logs = root / "logs";
    std::error_code ignored;
    fs::create_directories(logs, ignored);

    Console console;
    console.line("Redirecting stderr to '" + (logs / "stderr.txt").string() + "'");
    std::fflush(stderr);
    if (std::freopen((logs / "stderr.txt").string().c_str(), "a", stderr) == nullptr) {
        return 1;
    }

    Catalog catalog;
    try {
        catalog = load_catalog(env_or("BKF_SIM_CATALOG", (root / "catalog.json").string()));
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        console.line(std::string("ERROR! ") + error.what());
        return 1;
    }

    play_bootstrap_update(catalog.steamcmd_update, root, console);
    console.line("[  0%] Checking for available updates...");
    console.line("[----] Verifying installation...");
    console.line("Steam Console Client (c) Valve Corporation - version 1669935972");
    console.line("-- type 'quit' to exit --");
    if (catalog.startup_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(catalog.startup_ms));
    }
    console.line("Loading Steam API...OK");

    RunContext run{root,
                   std::move(catalog),
                   console,
                   SteamLogs(logs),
                   RuntimeState(root),
                   RunRecord(env_or("BKF_SIM_RECORD", ""), masked_arguments(args)),
                   {},
                   false,
                   {},
                   false,
                   -1};
    const int status = run_commands(run, parse_command_line(args));
    run.record.write_exit(status);
    return status;
}
