// SteamCMD's command line: a sequence of "+command value value ..." where every word and every value
// is an argument of its own, run in the order given.
#pragma once

#include <string>
#include <vector>

namespace bkf::sim {

struct Command {
    std::string name;  // without the leading '+', e.g. "login", "@NoPromptForPassword"
    std::vector<std::string> values;
};

std::vector<Command> parse_command_line(const std::vector<std::string>& args);

// Splits a line typed at the "Steam>" prompt into a command and its values.
Command parse_console_command(const std::string& line);

// The arguments with every secret replaced by "***": the password after "+login NAME" and the code
// after "+set_steam_guard_code".
std::vector<std::string> masked_arguments(const std::vector<std::string>& args);

}  // namespace bkf::sim
