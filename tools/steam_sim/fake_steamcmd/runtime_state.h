// What the fake SteamCMD remembers beside itself between runs: how often each item was asked for
// (so "fail the first N runs" works across processes) and which account names logged in with a
// password before (SteamCMD's cached credentials). Only names are kept, never a password.
#pragma once

#include <filesystem>
#include <string>

namespace bkf::sim {

class RuntimeState {
public:
    explicit RuntimeState(std::filesystem::path root);

    // Counts one more run for the item and returns its number, starting at 1.
    int next_run(const std::string& item_id) const;
    bool has_cached_login(const std::string& name) const;
    void remember_login(const std::string& name) const;

private:
    std::filesystem::path dir_;
};

}  // namespace bkf::sim
