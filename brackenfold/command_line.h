// The program's command line: `--self-test URL [URL ...]` (or `--self-test=URL`), `--update-all`,
// `-h`/`--help` and `--version`; addresses alone (`brackenfold URL [URL ...]`) open the window
// with them queued, as a browser or a file manager hands them over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

struct CommandLine {
    enum class Action { window, self_test, update_all, help, version, usage_error };
    Action action = Action::window;
    std::string url;                // self_test: the first address
    std::vector<std::string> urls;  // self_test, window: every address, in order
    bool with_required = false;     // self_test: the items' required items too
    std::string error;              // usage_error
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// The addresses the arguments give: an argument that names a small file (an Internet shortcut a
// browser or Windows' "Open with" hands over, or a text file of links) stands for the address of
// its `URL=` line, or for its whole text when it has none; any other argument stands for itself.
std::vector<std::string> addresses_from_arguments(const std::vector<std::string>& args);

std::string usage_text();
std::string help_text();
// "brackenfold VERSION" and a line end, as `--version` prints it.
std::string version_text(std::string_view version);

}  // namespace bkf
