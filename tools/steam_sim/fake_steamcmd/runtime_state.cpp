/*
 * Keeps small text files in sim_state, one run counter per item and one list of login names, as
 * memory shared by successive processes.
 */
#include "fake_steamcmd/runtime_state.h"

#include <fstream>

namespace bkf::sim {

RuntimeState::RuntimeState(std::filesystem::path root) : dir_(std::move(root) / "sim_state")
{
    std::error_code ignored;
    std::filesystem::create_directories(dir_, ignored);
}

int RuntimeState::next_run(const std::string& item_id) const
{
    const auto file = dir_ / ("runs_" + item_id + ".txt");
    // Stays 0 when the file does not exist yet. The inner scope closes the reader before the same
    // file is truncated and rewritten.
    int runs = 0;
    {
        std::ifstream in(file);
        in >> runs;
    }
    std::ofstream(file, std::ios::trunc) << ++runs << "\n";
    return runs;
}

bool RuntimeState::has_cached_login(const std::string& name) const
{
    std::ifstream in(dir_ / "cached_logins.txt");
    for (std::string line; std::getline(in, line);) {
        if (line == name) {
            return true;
        }
    }
    return false;
}

void RuntimeState::remember_login(const std::string& name) const
{
    // Keeps a name from being listed twice.
    if (!has_cached_login(name)) {
        std::ofstream(dir_ / "cached_logins.txt", std::ios::app) << name << "\n";
    }
}

}  // namespace bkf::sim
