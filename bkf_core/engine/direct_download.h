// The fallback for items with a direct file address: one plain HTTP download of that file into
// the item folder, and the clean-up that undoes a junction attempt with the item folder behind it.
//
// The file is streamed to a temporary file beside the item folder (in the game folder) and only
// a complete file replaces the item folder's earlier content, so a failed or cancelled attempt
// leaves no partial file and keeps what stood there before.
//
// Callers: the download worker (the manager's `_try_direct_download_fallback`,
// `_download_via_file_url`, `_direct_download_filename` and `_cleanup_direct_output_mount` are
// thin calls to these), with no lock held. The session's lock is taken for short updates only;
// the transfer, the file moves and the hooks run without it. `record_download` takes the
// manager's lock itself, never inside the session's.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/download_session.h"
#include "engine/engine_texts.h"
#include "net/http_client.h"

namespace bkf {

// The file is in place, but filing it (markers, index, route) failed. The file stays; the
// download fails with this text.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t DIRECT_DOWNLOAD_CHUNK_BYTES = 262144;
inline constexpr std::chrono::seconds DIRECT_DOWNLOAD_CONNECT_TIMEOUT{20};
inline constexpr std::chrono::seconds DIRECT_DOWNLOAD_READ_TIMEOUT{120};

// The session's paths this unit uses (from the runtime paths map).
struct DirectDownloadPaths {
    std::filesystem::path output_folder;  // the item folder
    std::filesystem::path game_root;
    std::filesystem::path runtime_content_root;
};

// What the manager does around the download.
struct DirectDownloadHooks {
    // After the file is in place: the game and item markers, the library index (under the
    // manager's lock) and the game's route. An error thrown here fails the download as a
    // RecordError; the file stays.
    std::function<void()> record_download;
    // The game-folder clean-up after an item folder was removed (`_cleanup_output_parent`).
    std::function<void(const std::filesystem::path& item_folder)> cleanup_output_parent;
};

// The file name to save under: the last component of `fileName`, else the last component of the
// file address's path (percent escapes decoded), made safe (the file id as fallback); else the
// safe title (or file id) followed by ".bin". Always a single plain name.
std::string direct_download_filename(const DownloadSession& session);

// Downloads the item's file into the item folder and completes the session. False when the item
// has no file address; every failure is thrown (DownloadCancelled for a cancellation).
bool download_via_file_url(DownloadSession& session, HttpClient& http, const DirectDownloadPaths& paths,
                           const TextLookup& t, const DirectDownloadHooks& hooks);

// The pipeline's fallback: true when the file was saved and the session completed. A failure is
// recorded as evidence (`lastError` and a "direct_url" ring entry) and gives false; when the item
// folder held nothing before, the junction clean-up also runs. A cancellation and a RecordError
// are thrown on.
bool try_direct_download_fallback(DownloadSession& session, HttpClient& http,
                                  const DirectDownloadPaths& paths, const TextLookup& t,
                                  const DirectDownloadHooks& hooks);

// Removes the junction at `runtime_content_root` (the link, not its target), then the item folder
// with its content, then tidies the game folder through `cleanup_output_parent`.
void cleanup_direct_output_mount(
    const DirectDownloadPaths& paths,
    const std::function<void(const std::filesystem::path&)>& cleanup_output_parent);

}  // namespace bkf
