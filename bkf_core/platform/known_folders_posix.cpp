/*
 * Answers from the environment and from /proc, without creating a folder or checking that one
 * exists.
 */
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/known_folders.h"

namespace bkf::platform {

namespace fs = std::filesystem;

std::optional<std::string> environment_variable(const std::string& name)
{
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

fs::path per_user_data_base()
{
    // An empty value counts as unset, so an empty LOCALAPPDATA lets XDG_DATA_HOME decide.
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
        const auto value = environment_variable(name);
        if (value && !value->empty()) {
            return fs::path(*value);
        }
    }
    const auto home = environment_variable("HOME");
    // With HOME missing or empty the result is relative: ./.local/share under the working folder.
    return fs::path(home && !home->empty() ? *home : std::string(".")) / ".local" / "share";
}

fs::path executable_path()
{
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

}  // namespace bkf::platform
