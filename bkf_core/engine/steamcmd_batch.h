// One SteamCMD run for several Workshop items of one game: starting SteamCMD and logging in cost
// seconds on every run, which for a queue of small items is most of the time. The run is given one
// "+workshop_download_item APP ID" per item and prints one result line per item; each item whose
// line says it is downloaded is handed on at once, while the run goes on with the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime_folder.h"
#include "platform/process.h"

namespace bkf {

// The most items one run is given.
inline constexpr std::size_t STEAMCMD_BATCH_LIMIT = 100;

// The anonymous run of `steamcmd` in its folder for the items `file_ids` of the game `app_id`:
// "+login anonymous", then "+workshop_download_item APP ID" for each, then "+quit".
ProcessSpec steamcmd_batch_launch_spec(const std::filesystem::path& steamcmd, std::string_view app_id,
                                       const std::vector<std::string>& file_ids);

// What SteamCMD said of one item: "Downloading item ID ..." (started), "Success. Downloaded item
// ID to ..." (downloaded), or "ERROR! Download item ID failed (...)" and "ERROR! Timeout
// downloading item ID" (failed).
enum class BatchStep { started, downloaded, failed };

struct BatchItemResult {
    std::string file_id;
    BatchStep step = BatchStep::started;
    bool operator==(const BatchItemResult&) const = default;
};

// What a console line says of the items, in order (SteamCMD may run one line into the next).
std::vector<BatchItemResult> batch_item_results(std::string_view line);

// The items among `file_ids` whose part of SteamCMD's workshop log (the lines from its "Download item
// ID requested" to the next item's) says Steam refuses them to this login: a console says only
// "failed (Failure)" where the log names the missing licence.
std::vector<std::string> refused_items_in_log(std::string_view log_text,
                                              const std::vector<std::string>& file_ids);

struct BatchRunHooks {
    // Each item's start and result as its line arrives (with the line), on the calling thread.
    std::function<void(const BatchItemResult&, std::string_view line)> on_result;
    // Asked between reads; true stops the run.
    std::function<bool()> cancelled;
    // A run that shows no sign of life for this long is stopped: it printed nothing, and
    // `working` (when given) did not say it works.
    std::chrono::milliseconds stall_limit{std::chrono::minutes(10)};
    // Asked when the console has been silent for the stall limit: true when the run changed
    // something since the last ask (bytes or files in SteamCMD's folders), which counts as a sign
    // of life, as the single item's run counts it. The first ask compares with the run's start.
    std::function<bool()> working;
};

// Reads the run's console until it ends (or is stopped for a cancel or a stall), handing on every
// result line. Returns the run's exit status (none when it was stopped).
std::optional<int> follow_steamcmd_batch(ChildProcess& process, const BatchRunHooks& hooks);

}  // namespace bkf
