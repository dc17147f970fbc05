/*
 * Turns program arguments and typed console lines into commands with a name and values, and makes
 * a copy of the arguments with secrets hidden. In arguments a leading plus sign opens a command
 * and the words after it become its values; a console line is split at whitespace, its first word
 * being the name.
 */
#include "fake_steamcmd/command_line.h"

#include <sstream>

namespace bkf::sim {

namespace {

bool starts_command(const std::string& arg)
{
    return !arg.empty() && arg.front() == '+';
}

}  // namespace

std::vector<Command> parse_command_line(const std::vector<std::string>& args)
{
    std::vector<Command> commands;
    for (const auto& arg : args) {
        if (starts_command(arg)) {
            commands.push_back({arg.substr(1), {}});
        } else if (!commands.empty()) {
            commands.back().values.push_back(arg);
        }
        // Words before the first command are ignored, as SteamCMD does.
    }
    return commands;
}

Command parse_console_command(const std::string& line)
{
    std::istringstream words(line);
    Command command;
    // On a blank line the extraction fails and the name stays empty, with no values.
    words >> command.name;
    for (std::string value; words >> value;) {
        command.values.push_back(value);
    }
    return command;
}

std::vector<std::string> masked_arguments(const std::vector<std::string>& args)
{
    std::vector<std::string> masked;
    std::string command;
    std::size_t position = 0;  // index of the value within the current command
    for (const auto& arg : args) {
        if (starts_command(arg)) {
            command = arg;
            position = 0;
            masked.push_back(arg);
            continue;
        }
        // For "+login NAME PASSWORD CODE" the name at position 0 stays readable and the rest
        // become "***".
        const bool secret = (command == "+login" && position >= 1) || command == "+set_steam_guard_code";
        masked.push_back(secret ? "***" : arg);
        ++position;
    }
    return masked;
}

}  // namespace bkf::sim
