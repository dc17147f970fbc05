// SteamCMD's own update at its first start, as its bootstrapper prints it.
#pragma once

#include <filesystem>

#include "catalog.h"
#include "fake_steamcmd/console.h"

namespace bkf::sim {

// Plays the update when the catalog asks for one and this folder has not been updated yet (no
// mark in package/), then leaves the mark. A "stuck" update waits at its check until killed.
void play_bootstrap_update(const BootstrapUpdate& update, const std::filesystem::path& root,
                           Console& console);

// "43,472" with separators, "43472" without.
std::string kilobytes_text(std::uint64_t kilobytes, bool separators);

}  // namespace bkf::sim
