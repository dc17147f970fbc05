// What SteamCMD left of an item in its downloads folder (steamapps/workshop/downloads/APP/ID) when a
// large download stopped short. SteamCMD carries on from there when it is run for the item again,
// so the program keeps it for the next try: until a download of another item needs the runtime
// folder, or for a day. A note in the runtime folder (kept_download.json) says which item's download
// was kept and when; a partial download without it is a leftover, not kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/runtime_folder.h"

namespace bkf {

// How long a kept partial download waits for the item's next try.
inline constexpr std::chrono::hours PARTIAL_DOWNLOAD_KEPT_FOR{24};

// Keeps the item's partial download for the next try and notes when; returns the bytes it holds on
// disk (0, and nothing is kept, when it holds none).
std::uint64_t keep_partial_download(const RuntimePaths& paths);

// Whether the item has a kept partial download its next run may carry on from: noted for this item
// less than PARTIAL_DOWNLOAD_KEPT_FOR before `now`, and still holding bytes.
bool partial_download_usable(const RuntimePaths& paths,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Removes the partial downloads of every other item, with their patch-state files and a note kept
// for another item: only one item's download is carried on in a runtime folder. Except the kept one
// (the note's, still usable by age) when `spare` says its item will be tried again (it is still in
// the queue): that one stays with its note and its patch-state file, beside this item's.
void remove_other_partial_downloads(const RuntimePaths& paths,
                                    const std::function<bool(const std::string& file_id)>& spare = {});

// The item (file id) whose partial download `remove_other_partial_downloads` spares for `paths`'s
// run, when it spares one; empty otherwise. clear_runtime_workshop_state leaves its patch-state
// file alone.
std::string spared_partial_download(const RuntimePaths& paths,
                                    const std::function<bool(const std::string& file_id)>& spare);

}  // namespace bkf
