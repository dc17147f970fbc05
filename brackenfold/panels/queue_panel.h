// The download queue panel: the items waiting for SteamCMD, the running one and those finished in
// this run, as a list view over a model (one painted row per item, built for hundreds of items),
// with cancel, remove, move to front and clear finished. It polls the manager's queue every
// UI_POLL_MS; reading the queue never waits for its file or for a download to start. Removing,
// moving and clearing write the queue's file, so they run on a worker of the panel's own.
#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "panels/queue_model.h"

class QLabel;
class QListView;

namespace bkf {
class DownloadManager;
}

namespace bkf::ui {

class BackgroundJobs;
class QueueRowDelegate;
class RoundedButton;
class WindowTexts;

class QueuePanel : public QFrame {
    Q_OBJECT
public:
    QueuePanel(QWidget* window, DownloadManager& manager, const WindowTexts& texts);
    ~QueuePanel() override;

    // Arms the first poll; each poll arms the next.
    void start();
    void stop();
    void retranslate();

    void _poll_queue();
    // The rows of a queue snapshot, with the sessions of this run read from the manager.
    std::vector<QueueRow> _rows_of(const nlohmann::ordered_json& queue);
    // The running item's place and the items in all ("3 of 41"); empty when none runs.
    QString position_text() const;
    bool has_rows() const { return model->rowCount() > 0; }
    // An item waits or runs.
    bool has_work() const;
    // The entry the buttons act on: the current row, else the running one.
    const QueueRow* _chosen_row() const;
    void _remove_chosen();
    void _move_chosen_to_front();
    void _clear_finished();
    // Runs a change of the queue on the worker, then polls at once.
    void _change_later(std::function<void()> change);
    void _update_buttons();
    // Delete in the list removes the current item.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Says what the last paste added (and what it left out) until the next one.
    void set_note(const QString& note);

    QLabel* title_label = nullptr;
    QLabel* note_label = nullptr;
    QLabel* position_label = nullptr;
    QListView* list = nullptr;
    QueueModel* model = nullptr;
    QueueRowDelegate* delegate = nullptr;
    RoundedButton* cancel_button = nullptr;
    RoundedButton* remove_button = nullptr;
    RoundedButton* front_button = nullptr;
    RoundedButton* clear_button = nullptr;
    QTimer poll_after;
    int polls_done = 0;

signals:
    // The rows came or went, or their number changed: the window places its panels again.
    void rows_changed();
    // The queue's running item is now `job` (empty when none runs).
    void running_changed(const QString& job);
    // An item of the queue has ended since the last poll.
    void item_finished();
    // The user asked to cancel the running item's session.
    void cancel_asked(const QString& job);

private:
    DownloadManager& manager_;
    const WindowTexts& texts_;
    std::unique_ptr<BackgroundJobs> jobs_;
    // What the sessions of finished items said, read once each.
    std::map<std::string, QueueRow> finished_runs_;
    QString running_job_;
};

}  // namespace bkf::ui
