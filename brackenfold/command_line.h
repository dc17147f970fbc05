// The program's command line: `--self-test URL` (or `--self-test=URL`) and `-h`/`--help`.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bkf {

struct CommandLine {
    enum class Action { window, self_test, help, usage_error };
    Action action = Action::window;
    std::string url;    // self_test
    std::string error;  // usage_error
};

CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();
std::string help_text();

}  // namespace bkf
