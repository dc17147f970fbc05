// The fake SteamCMD's console: lines and prompts on standard output, each flushed as written, and
// answers read from standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bkf::sim {

class Console {
public:
    // The text and a line end.
    void line(std::string_view text = {});
    // The text without a line end: prompts and the start of "...OK" lines.
    void text(std::string_view text);
    // One line from standard input without its line end; nothing once the input is closed.
    std::optional<std::string> read_line();
};

}  // namespace bkf::sim
