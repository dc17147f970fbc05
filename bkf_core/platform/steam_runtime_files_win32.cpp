// SteamCMD as Valve ships it for Windows: the executable, its libraries and three folders
// (service files, package manifests and archives, the bootstrapper's language texts).
#include <array>
#include <string_view>

#include "core_constants.h"

namespace bkf {

namespace {
constexpr std::array<std::string_view, 8> RUNTIME_FILES = {
    "steamcmd.exe",           "steam.dll",   "steamclient.dll", "steamconsole.dll",
    "steamerrorreporter.exe", "tier0_s.dll", "vstdlib_s.dll",   "crashhandler.dll",
};
constexpr std::array<std::string_view, 3> RUNTIME_DIRS = {"bin", "package", "public"};
}  // namespace

constinit const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_FILES{RUNTIME_FILES};
constinit const std::span<const std::string_view> MINIMAL_STEAM_RUNTIME_DIRS{RUNTIME_DIRS};
constinit const std::string_view STEAMCMD_ARCHIVE_NAME = "steamcmd.zip";

}  // namespace bkf
