/*
 * Runs the commands already parsed, then keeps reading more at a prompt unless one of them asked
 * to quit; both sources go through the same dispatcher. Commands share their results through
 * RunContext, and the exit status is worked out from it once the loop ends.
 */
#include "fake_steamcmd/steamcmd_run.h"

namespace bkf::sim {

namespace {

// Runs one command; false after "quit".
bool run_command(RunContext& run, const Command& command)
{
    const auto& name = command.name;
    const auto& values = command.values;
    if (name == "quit" || name == "exit") {
        run.console.line("Unloading Steam API...OK");
        return false;
    }
    if (name == "login") {
        log_in(run, values);
    } else if (name == "set_steam_guard_code") {
        run.guard_code = values.empty() ? "" : values[0];
    } else if (!name.empty() && name.front() == '@') {
        const std::string value = values.empty() ? "" : values[0];
        if (name == "@NoPromptForPassword") {
            // A missing value or anything other than "1" turns the flag off again.
            run.no_prompt_for_password = value == "1";
        }
        run.console.line("\"" + name + "\" = \"" + value + "\"");
    } else if (name == "workshop_download_item") {
        // Values after the second, such as validate, are accepted and have no effect.
        if (values.size() < 2) {
            run.console.line("Usage : workshop_download_item <appid> <PublishedFileId> [validate]");
            run.failed = true;
        } else {
            download_item(run, values[0], values[1]);
        }
    } else if (!name.empty()) {
        run.console.line("Command not found: " + name);
    }
    return true;
}

}  // namespace

int run_commands(RunContext& run, const std::vector<Command>& commands)
{
    bool going = true;
    for (const auto& command : commands) {
        going = run_command(run, command);
        if (!going) {
            break;
        }
    }
    while (going) {
        run.console.line();
        run.console.text("Steam>");
        const auto line = run.console.read_line();
        if (!line) {
            break;
        }
        going = run_command(run, parse_console_command(*line));
    }
    // A scenario's own code wins over the failed flag, so a code of 0 reports success even after a
    // failed download.
    if (run.exit_code >= 0) {
        return run.exit_code;
    }
    return run.failed ? 1 : 0;
}

}  // namespace bkf::sim
