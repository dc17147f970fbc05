// The manager's engine operations: each hands this manager's state (its HTTP client, its lock and
// cache, its text lookup) to the engine's units.
#include "engine/direct_download.h"
#include "engine/download_manager.h"
#include "engine/download_manager_state.h"
#include "engine/download_session.h"
#include "engine/failure_signals.h"
#include "engine/progress_tracking.h"
#include "engine/workshop_metadata.h"

namespace bkf {

TextLookup DownloadManager::_text_lookup() const
{
    return [this](std::string_view key) { return t(key); };
}

void DownloadManager::_populate_metadata(DownloadSession& session)
{
    populate_metadata(session, *http_, AppNameCache{library_->app_name_cache, sessions_lock_},
                      _text_lookup());
}

}  // namespace bkf
