#include "panels/session_follower.h"

#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "panels/snapshot_fields.h"

namespace bkf::ui {

SessionFollower::SessionFollower(DownloadManager& manager, QObject* parent)
    : QObject(parent), manager_(manager)
{
    poll_after.setSingleShot(true);
    connect(&poll_after, &QTimer::timeout, this, &SessionFollower::_poll_session);
}

void SessionFollower::start()
{
    poll_after.start(UI_POLL_MS);
}

void SessionFollower::stop()
{
    poll_after.stop();
}

void SessionFollower::follow(const nlohmann::ordered_json& started)
{
    active_job_id = started.value("jobId", std::string());
}

void SessionFollower::forget()
{
    active_job_id.reset();
    current_snapshot.reset();
}

void SessionFollower::show(const nlohmann::ordered_json& snapshot)
{
    const QString previous_state = state();
    current_snapshot = snapshot;
    emit changed(snapshot, previous_state);
}

QString SessionFollower::state() const
{
    return current_snapshot ? member_text(*current_snapshot, "state") : QString();
}

void SessionFollower::_poll_session()
{
    ++polls_done;
    if (active_job_id) {
        const std::string job = *active_job_id;
        const std::optional<nlohmann::ordered_json> snapshot = manager_.get_session(job);
        // A slot of the window may have started another download or dropped this one meanwhile.
        // A snapshot like the one shown brings nothing new: what the window said since stays.
        if (snapshot && active_job_id == job && snapshot != current_snapshot) {
            show(*snapshot);
            if (!is_active_state(member_text(*snapshot, "state"))) {
                emit settled();
            }
        }
    }
    poll_after.start(UI_POLL_MS);
}

}  // namespace bkf::ui
