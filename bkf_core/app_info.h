// The program's name and version, shared by the core, the window and the self-test.
#pragma once

#include <string_view>

namespace bkf {

inline constexpr std::string_view APP_NAME = "Brackenfold";

// The version the build was configured with (from the CMake project).
std::string_view app_version();

}  // namespace bkf
