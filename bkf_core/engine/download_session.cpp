// Download session record, its snapshot and the file-id rule.
#include "engine/download_session.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

#include "engine/steam_fields.h"

namespace bkf {

// The JSON type keeps keys in the order they are first assigned, so moving one of these lines also
// moves its key in the output.
nlohmann::ordered_json WorkshopItem::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["fileId"] = file_id;
    out["appId"] = app_id;
    out["appName"] = app_name;
    out["title"] = title;
    out["fileName"] = file_name;
    out["fileSizeBytes"] = file_size_bytes;
    out["fileSizeText"] = file_size_text;
    out["fileUrl"] = file_url;
    out["previewUrl"] = preview_url;
    out["workshopUrl"] = workshop_url;
    out["description"] = description;
    return out;
}

nlohmann::ordered_json AccessRecord::to_json() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = status;
    out["message"] = message;
    return out;
}

// Members are built in the order the class declares them, so `created_at` is set before
// `updated_at` copies it, and a new session has the same time in both. The arguments are moved
// from here; the body has to read the member `file_id`, not the parameter.
DownloadSession::DownloadSession(std::string id_, std::string source_url_, std::string file_id_)
    : id(std::move(id_)),
      source_url(std::move(source_url_)),
      file_id(std::move(file_id_)),
      created_at(unix_time_now()),
      updated_at(created_at)
{
    item.file_id = file_id;
    item.workshop_url = workshop_item_url(file_id);
}

// One hold of `lock` covers all the fields, so the state, phase and percentage belong to the same
// moment. The result holds copies and stays valid after the lock is released.
nlohmann::ordered_json DownloadSession::snapshot() const
{
    std::lock_guard guard(lock);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["jobId"] = id;
    out["state"] = state;
    out["phase"] = phase;
    out["phaseMessage"] = phase_message;
    out["progressMode"] = progress_mode;
    out["progressPercent"] = round_percent(progress_percent);
    // The key is present either way: a session without a folder yet gives JSON null.
    out["downloadPath"] = download_path ? nlohmann::ordered_json(*download_path) : nlohmann::ordered_json();
    out["item"] = item.to_json();
    out["access"] = access.to_json();
    nlohmann::ordered_json diag = nlohmann::ordered_json::object();
    diag["lastWorkshopResult"] = diagnostics.last_workshop_result;
    diag["lastSchedulerResult"] = diagnostics.last_scheduler_result;
    diag["lastError"] = diagnostics.last_error;
    diag["steamcmd"] = {{"origin", diagnostics.steamcmd_origin}, {"folder", diagnostics.steamcmd_folder}};
    out["diagnostics"] = std::move(diag);
    return out;
}

bool DownloadSession::is_active() const
{
    std::lock_guard guard(lock);
    return state == STATE_QUEUED || state == STATE_RUNNING;
}

bool DownloadSession::mark_completed(std::string folder, std::string supported_message,
                                     std::string completed_message)
{
    std::lock_guard guard(lock);
    // The flag is tested under the same hold of `lock` that writes the end state, so the session
    // cannot end half completed and half cancelled. On this path the percentage, access and
    // download path stay as they were.
    if (cancel_requested) {
        // The cancellation already set the phase and its texts; only the state is left to end.
        state = STATE_FAILED;
        phase = PHASE_FAILED;
        progress_mode = PROGRESS_DETERMINATE;
        notify_changed();
        return false;
    }
    state = STATE_COMPLETED;
    phase = PHASE_COMPLETED;
    progress_mode = PROGRESS_DETERMINATE;
    progress_percent = 100.0;
    download_path = std::move(folder);
    access.status = ACCESS_SUPPORTED;
    access.message = std::move(supported_message);
    phase_message = std::move(completed_message);
    // This takes `lock` a second time on the same thread, which works only because the mutex is
    // recursive.
    notify_changed();
    return true;
}

// Test and set share one hold of `lock`, so a cancellation written under that lock comes either
// before delivery, and stops it, or after `delivering` is already true.
bool DownloadSession::begin_delivery()
{
    std::lock_guard guard(lock);
    if (cancel_requested) {
        return false;
    }
    delivering = true;
    return true;
}

// The count goes up under `lock`, so a waiter cannot miss a change between testing the count and
// falling asleep. If the caller still holds `lock`, woken waiters go on only once it lets go.
void DownloadSession::notify_changed()
{
    {
        std::lock_guard guard(lock);
        ++changes_;
    }
    changed_.notify_all();
}

std::uint64_t DownloadSession::change_count() const
{
    std::lock_guard guard(lock);
    return changes_;
}

std::uint64_t DownloadSession::wait_for_change(std::uint64_t seen, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock);
    // Returns at once if the count is already past `seen`: with `seen` 4 and a count of 6 the
    // result is 6, two changes in one wake. Waiting gives up only one level of the recursive lock,
    // so a caller already holding it would keep out every thread that announces a change.
    changed_.wait_for(guard, limit, [&] { return changes_ > seen; });
    return changes_;
}

double unix_time_now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string new_session_id()
{
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Each draw gives 32 bits, split into four bytes with the lowest first; four draws fill
        // the array.
        const auto word = static_cast<std::uint32_t>(source());
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[i + j] = static_cast<unsigned char>((word >> (8 * j)) & 0xFFU);
        }
    }
    // Keeps the low half of the byte and fixes the high half: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0FU) | 0x40U);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3FU) | 0x80U);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes group the 32 digits as 8-4-4-4-12, which with four hyphens
        // makes the 36 characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(HEX[bytes[i] >> 4]);
        out.push_back(HEX[bytes[i] & 0x0FU]);
    }
    return out;
}

double round_percent(double percent)
{
    // nearbyint follows the default rounding mode: ties go to the even neighbour.
    return std::nearbyint(percent * 10.0) / 10.0;
}

std::string community_base_url()
{
    std::string base = "https://steamcommunity.com";
    if (const char* value = std::getenv("BKF_COMMUNITY_URL"); value != nullptr && *value != '\0') {
        base = value;
    }
    // Removes every trailing slash, since callers append paths that begin with one. The empty test
    // protects `back()` when the value is nothing but slashes.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

std::string workshop_item_url(std::string_view file_id)
{
    return community_base_url() + "/sharedfiles/filedetails/?id=" + std::string(file_id);
}

std::optional<std::string> extract_published_file_id(std::string_view workshop_url)
{
    static constexpr std::string_view KEY = "id=";
    for (std::size_t pos = 0; pos < workshop_url.size(); ++pos) {
        const char c = workshop_url[pos];
        // The key must directly follow the separator, so "?appid=5" does not match. At the last
        // character `pos + 1` equals the size, for which `substr` gives an empty view rather than
        // throwing.
        if ((c != '?' && c != '&') || workshop_url.substr(pos + 1, KEY.size()) != KEY) {
            continue;
        }
        const std::size_t start = pos + 1 + KEY.size();
        std::size_t end = start;
        while (end < workshop_url.size() && workshop_url[end] >= '0' && workshop_url[end] <= '9') {
            ++end;
        }
        // A key without digits does not end the search: "?id=&id=42" gives 42. The first key with
        // digits does, even when its number is refused.
        if (end > start) {
            // More digits than a 64-bit number has name no item.
            const std::string_view digits = workshop_url.substr(start, end - start);
            return is_steam_id(digits) ? std::optional<std::string>(digits) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace bkf
