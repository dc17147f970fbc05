// Follows one download session of the manager for the window: polls its snapshot every UI_POLL_MS
// (never waiting on the engine for longer than a copy of the snapshot takes) and tells the panels
// when one differs from the snapshot shown. New input in the address field ends the following; the next
// download starts it again.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace bkf {
class DownloadManager;
}

namespace bkf::ui {

class SessionFollower : public QObject {
    Q_OBJECT
public:
    explicit SessionFollower(DownloadManager& manager, QObject* parent = nullptr);

    // Arms the first poll; each poll arms the next.
    void start();
    void stop();
    // Follows the session a started download answered with.
    void follow(const nlohmann::ordered_json& started);
    // Follows nothing and shows nothing.
    void forget();
    // Shows `snapshot` (of the followed session, or a placeholder) and tells the panels.
    void show(const nlohmann::ordered_json& snapshot);
    // The state the window shows (the followed session's last snapshot, or the placeholder of a
    // download that waits for SteamCMD); empty when none.
    QString state() const;
    bool shown() const { return current_snapshot.has_value(); }

    void _poll_session();

    std::optional<std::string> active_job_id;
    std::optional<nlohmann::ordered_json> current_snapshot;
    int polls_done = 0;  // polls of the followed session so far
    QTimer poll_after;   // the next poll

signals:
    // A snapshot is shown now, and the state shown before it (empty when none).
    void changed(const nlohmann::ordered_json& snapshot, const QString& previous_state);
    // A poll found the followed session no longer queued or running.
    void settled();

private:
    DownloadManager& manager_;
};

}  // namespace bkf::ui
