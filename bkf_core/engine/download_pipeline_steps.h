// The records the pipeline's steps hand each other: a login mode and the outcome of one run.
#pragma once

#include <optional>
#include <string>

#include "engine/download_manager.h"
#include "engine/runtime_folder.h"

namespace bkf {

struct DownloadManager::LoginMode {
    std::string name;  // "anonymous" or "account"
    std::optional<SteamAccountProfile> profile;

    bool anonymous() const { return !profile.has_value(); }
};

struct DownloadManager::AttemptOutcome {
    // The session has ended (completed, cancelled or failed); otherwise the run delivered nothing
    // and the failure rules decide what follows.
    bool ended = false;
    // SteamCMD showed no sign of life for the stall limit and was stopped.
    bool stalled = false;
};

}  // namespace bkf
