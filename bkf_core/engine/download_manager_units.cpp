// The manager's engine operations: each hands this manager's state (its HTTP client, its lock and
// cache, its text lookup, its library operations) to the engine's units.
#include "engine/direct_download.h"
#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "engine/failure_signals.h"
#include "engine/progress_tracking.h"
#include "engine/workshop_metadata.h"

namespace bkf {

namespace {

// The values are matched to the fields by position, so a change to the order in ProgressPaths must
// be followed here.
ProgressPaths progress_paths(const RuntimePaths& paths)
{
    return {paths.content_log, paths.workshop_log, paths.runtime_download_item_root,
            paths.runtime_content_root};
}

DirectDownloadPaths direct_paths(const RuntimePaths& paths)
{
    return {paths.output_folder, paths.game_root, paths.runtime_content_root};
}

}  // namespace

// The returned lookup holds a plain pointer to this manager, so it must not outlive the manager.
TextLookup DownloadManager::_text_lookup() const
{
    return [this](std::string_view key) { return t(key); };
}

// Fills in the session's item, either from details a batch run already fetched or by asking Steam.
void DownloadManager::_populate_metadata(DownloadSession& session)
{
    // Kept details count just for an item the batch delivered or filed. They are moved out and
    // erased, so they serve one session: a second download of the same item finds none and asks
    // Steam again.
    std::optional<nlohmann::json> known;
    {
        std::lock_guard guard(sessions_lock_);
        const auto found = batch_details_.find(session.file_id);
        if (found != batch_details_.end() &&
            (batch_delivered_.contains(session.file_id) || batch_filed_.contains(session.file_id))) {
            known = std::move(found->second);
            batch_details_.erase(found);
        }
    }
    // sessions_lock_ was let go at the end of the block above. The units get it together with the
    // map it guards, so they can hold it for the cache alone and not for a whole request.
    const AppNameCache cache{library_->app_name_cache, sessions_lock_};
    if (!known) {
        populate_metadata(session, *http_, cache, _text_lookup(), hooks_.api_timeout);
        return;
    }
    const std::string app_id = details_app_id(*known);
    apply_workshop_details(session, *known, app_id, fetch_app_name(*http_, app_id, cache, hooks_.api_timeout),
                           _text_lookup());
}

void DownloadManager::_refresh_progress(DownloadSession& session, const RuntimePaths& paths, LogTail tail,
                                        DiskMeasure disk)
{
    refresh_progress(session, progress_paths(paths), _text_lookup(), tail, disk);
}

// Both callbacks lead back into this manager. The first captures the session and the paths by
// reference, so the hooks are good only for the length of this call and must not be stored.
bool DownloadManager::_try_direct_download_fallback(DownloadSession& session, const RuntimePaths& paths)
{
    DirectDownloadHooks hooks;
    hooks.record_download = [this, &session, &paths] { _record_download(session, paths); };
    hooks.cleanup_output_parent = [this](const std::filesystem::path& item_folder) {
        _cleanup_output_parent(item_folder);
    };
    return try_direct_download_fallback(session, *http_, direct_paths(paths), _text_lookup(), hooks);
}

// Needs no session: the paths alone say which output folder is meant, and the manager's own
// clean-up of the parent folder is passed in as a callback.
void DownloadManager::_cleanup_direct_output_mount(const RuntimePaths& paths)
{
    cleanup_direct_output_mount(direct_paths(paths), [this](const std::filesystem::path& item_folder) {
        _cleanup_output_parent(item_folder);
    });
}

void DownloadManager::_reset_retry_state(DownloadSession& session)
{
    reset_retry_state(session);
}

bool DownloadManager::_has_lock_signal(DownloadSession& session)
{
    return has_lock_signal(session);
}

bool DownloadManager::_has_restriction_signal(DownloadSession& session)
{
    return has_restriction_signal(session);
}

bool DownloadManager::_has_login_signal(DownloadSession& session)
{
    return has_login_signal(session);
}

bool DownloadManager::_is_unknown_delivery_failure(DownloadSession& session)
{
    return is_unknown_delivery_failure(session);
}

}  // namespace bkf
