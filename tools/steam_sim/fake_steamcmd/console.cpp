/*
 * Gives the simulator line-based console traffic: output is flushed after each write, so a program
 * reading it through a pipe sees a prompt before it must answer.
 */
#include "fake_steamcmd/console.h"

#include <cstdio>
#include <iostream>

namespace bkf::sim {

void Console::line(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Console::text(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::optional<std::string> Console::read_line()
{
    std::string line;
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    // getline already drops '\n'; a '\r' from Windows line ends remains.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

}  // namespace bkf::sim
