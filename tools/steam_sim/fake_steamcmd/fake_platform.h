// The few things the fake SteamCMD does differently per operating system.
#pragma once

#include <filesystem>
#include <string>

namespace bkf::sim {

// The folder of the running program as it was started (a copy in a runtime folder answers with
// that folder, not with where the build put the original).
std::filesystem::path running_program_folder(const char* argv0);

// Ends the process the way a crash does: "kill" (SIGKILL), "abort" or "segv".
[[noreturn]] void die_by_signal(const std::string& kind);

// Keeps a line to append to `file` should the process be terminated (SIGTERM, SIGINT, SIGHUP, or
// TerminateProcess on Windows) before it writes its own; the newest call wins. On Windows, where a
// terminated process runs no code, the line stands in the file until it is replaced or cleared.
void set_termination_record(const std::filesystem::path& file, const std::string& line);
void clear_termination_record();

}  // namespace bkf::sim
