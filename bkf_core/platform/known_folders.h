// Where the operating system keeps per-user data, the running executable, and environment texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bkf::platform {

// The value of an environment variable as UTF-8, or nullopt when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// The folder in which the program's per-user folder "Brackenfold" lives: LOCALAPPDATA when that
// variable is set (and not empty); otherwise on Windows the local application-data folder or the
// home folder, elsewhere $XDG_DATA_HOME or ~/.local/share.
std::filesystem::path per_user_data_base();

// The running executable's full path; empty when the system cannot tell.
std::filesystem::path executable_path();

}  // namespace bkf::platform
