// One run of the fake SteamCMD: the state its commands share and the commands themselves.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalog.h"
#include "fake_steamcmd/command_line.h"
#include "fake_steamcmd/console.h"
#include "fake_steamcmd/run_record.h"
#include "fake_steamcmd/runtime_state.h"
#include "fake_steamcmd/steam_logs.h"

namespace bkf::sim {

struct RunContext {
    std::filesystem::path root;  // the folder of the running program, SteamCMD's own folder
    Catalog catalog;
    Console console;
    SteamLogs logs;
    RuntimeState state;
    RunRecord record;
    std::string login;  // the logged-in user ("anonymous" or a name); empty before
    bool no_prompt_for_password = false;
    std::string guard_code;  // given by +set_steam_guard_code
    bool failed = false;     // a login or a download failed
    int exit_code = -1;      // a scenario's own exit status, -1 when none
};

// Runs the commands in order; when they do not end with +quit, reads more at the "Steam>" prompt
// until "quit" or the end of standard input. Returns the exit status.
int run_commands(RunContext& run, const std::vector<Command>& commands);

// +login with its values. Prints the conversation, asks on standard input where SteamCMD does.
bool log_in(RunContext& run, const std::vector<std::string>& values);

// +workshop_download_item APP ID: plays the item's scenario.
void download_item(RunContext& run, const std::string& app_id, const std::string& item_id);

}  // namespace bkf::sim
