// SteamCMD as Valve ships it for Linux: a launcher script and its 32- and 64-bit folders.
#include <array>
#include <string_view>

#include "core_constants.h"

namespace bkf {

namespace {
constexpr std::array<std::string_view, 1> RUNTIME_FILES = {"steamcmd.sh"};
constexpr std::array<std::string_view, 4> RUNTIME_DIRS = {"linux32", "linux64", "package", "public"};
}  // namespace

constinit const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_FILES{RUNTIME_FILES};
constinit const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_DIRS{RUNTIME_DIRS};
constinit const std::string_view STEAMCMD_ARCHIVE_NAME = "steamcmd_linux.tar.gz";

}  // namespace bkf
