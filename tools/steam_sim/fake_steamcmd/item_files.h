// The folders and files of one Workshop item in SteamCMD's folder: the files arrive in
// steamapps/workshop/downloads/APP/ID and move to steamapps/workshop/content/APP/ID when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog.h"

namespace bkf::sim {

struct ItemPaths {
    std::filesystem::path workshop;       // steamapps/workshop
    std::filesystem::path download_item;  // downloads/APP/ID
    std::filesystem::path state_patch;    // downloads/state_APP_ID.patch
    std::filesystem::path content_item;   // content/APP/ID
    std::filesystem::path app_manifest;   // appworkshop_APP.acf
};

ItemPaths item_paths(const std::filesystem::path& root, const std::string& app_id,
                     const std::string& item_id);

// Writes the item's files into download_item at `bytes_per_second` (0: at once), with the patch
// state file beside, and stops once `limit` bytes are there. Partial files of an earlier run are
// resumed. With `preallocate` each file is sized in full before it is filled (how far it was filled is
// kept in the patch state file). Returns the bytes written into download_item, the earlier runs' too.
std::uint64_t write_download(const ItemPaths& paths, const std::string& item_id,
                             const std::vector<ContentFile>& files, std::uint64_t bytes_per_second,
                             std::uint64_t limit, bool preallocate = false);

// The bytes earlier runs wrote into download_item (for preallocated files: how far they were filled).
std::uint64_t bytes_in_download(const ItemPaths& paths, bool preallocate);

// Moves the finished download into content_item. A directory link standing there is kept and the
// files go through it into its target; a real folder there is replaced. With `bytes_per_second` the
// files are copied at that pace (each removed from the downloads folder once copied).
void move_to_content(const ItemPaths& paths, std::uint64_t bytes_per_second = 0);

// Creates an empty content folder (or keeps what stands there): a success that delivered nothing.
void make_empty_content(const ItemPaths& paths);

void write_app_manifest(const ItemPaths& paths, const std::string& app_id, const std::string& item_id,
                        std::uint64_t size);
// A manifest that exists but is not one makes every download of the app fail.
bool app_manifest_is_corrupt(const ItemPaths& paths);

// The manifest id SteamCMD reports for an item, the same on every run.
std::string manifest_id(const std::string& item_id);

std::uint64_t total_size(const std::vector<ContentFile>& files);

}  // namespace bkf::sim
