// The download queue in the window: a paste that names several items, or a collection, is read
// (asking Steam) on a worker and queued; the queue panel shows the queue, and the window follows
// its running item in the download panel with its place ("3 of 41") and in its title.
#include <QWidget>
#include <exception>
#include <memory>

#include "app/background_jobs.h"
#include "app/native_downloader_app.h"
#include "app/required_offer.h"
#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "i18n/text_placeholders.h"
#include "panels/address_entry.h"
#include "panels/download_panel.h"
#include "panels/library_panel.h"
#include "panels/queue_panel.h"
#include "panels/session_follower.h"
#include "panels/snapshot_fields.h"

namespace bkf::ui {

namespace {

QString joined(const std::vector<std::string>& pieces)
{
    QStringList list;
    for (const std::string& piece : pieces) {
        list << QString::fromStdString(piece);
    }
    return list.join(QStringLiteral(", "));
}

}  // namespace

void NativeDownloaderApp::_start_or_queue_later(const QString& text, bool queue_one_item)
{
    const std::uint64_t token = ++address_reading_token;
    auto answer = std::make_shared<QueuedAddresses>();
    auto error = std::make_shared<std::string>();
    DownloadManager* engine = manager.get();
    const std::string wanted = text.toStdString();
    // While the queue has items to run, one item more waits behind them instead of being refused.
    const bool queue_busy = queue_one_item || queue->has_work();
    // The user chose to have an item's missing required items come with it (in its SteamCMD run).
    const bool with_required = required_offer->also_download();
    background_jobs->run(
        [engine, wanted, answer, error, queue_busy, with_required] {
            try {
                *answer = engine->queue_addresses(wanted, queue_busy, with_required);
            } catch (const std::exception& failure) {
                *error = failure.what();
            }
        },
        [this, token, text, answer, error] {
            if (!error->empty()) {
                if (token == address_reading_token) {
                    _set_status(QString::fromStdString(*error), StatusTone::failure);
                    _layout_widgets();
                }
                return;
            }
            _on_addresses_read(token, text, *answer);
        });
}

void NativeDownloaderApp::_on_addresses_read(std::uint64_t token, const QString& text,
                                             const QueuedAddresses& queued)
{
    if (token != address_reading_token) {
        return;  // newer input came meanwhile: what was queued stays, nothing is said of it
    }
    if (queued.one_item) {
        _start_download_now(text);
        return;
    }
    QString said = QString::fromStdString(
        fill_placeholder(texts.t("queueAddedCount").toStdString(), "count", std::to_string(queued.added)));
    if (!queued.up_to_date.empty()) {
        said += QStringLiteral(" ") +
                QString::fromStdString(fill_placeholder(texts.t("queueUpToDateCount").toStdString(), "count",
                                                        std::to_string(queued.up_to_date.size())));
    }
    if (!queued.required.empty()) {
        said += QStringLiteral(" ") +
                QString::fromStdString(fill_placeholder(texts.t("requiredQueued").toStdString(), "count",
                                                        std::to_string(queued.required.size())));
    }
    bool refused = !queued.rejected.empty();
    if (refused) {
        said += QStringLiteral(" ") +
                QString::fromStdString(fill_placeholder(texts.t("queueNotItems").toStdString(), "pieces",
                                                        joined(queued.rejected).toStdString()));
    }
    std::vector<std::string> not_read = queued.unreadable;
    not_read.insert(not_read.end(), queued.left_out.begin(), queued.left_out.end());
    if (!not_read.empty()) {
        // Collections whose items are missing: a nested one Steam did not answer for, or one past
        // the number of collections an address may lead to.
        refused = true;
        said += QStringLiteral(" ") +
                QString::fromStdString(fill_placeholder(texts.t("queueCollectionsNotRead").toStdString(),
                                                        "ids", joined(not_read).toStdString()));
    }
    queue->set_note(said);
    if (!session->active_job_id || following_queue) {
        _set_status(said, refused ? StatusTone::failure : StatusTone::normal);
    }
    queue->_poll_queue();
    _layout_widgets();
}

void NativeDownloaderApp::_on_queue_running(const QString& job)
{
    const bool own_download_shown =
        session->active_job_id && !following_queue && is_active_state(session->state());
    if (!job.isEmpty() && !own_download_shown && !pending_download_url) {
        following_queue = true;
        session->follow(nlohmann::ordered_json{{"jobId", job.toStdString()}});
        // Shown now, not at the next poll: the place below already names this item.
        session->poll_after.stop();
        session->_poll_session();
    }
    _update_window_title();
}

void NativeDownloaderApp::_update_window_title()
{
    const QString place = queue->position_text();
    root->setWindowTitle(place.isEmpty() ? APP_TITLE : APP_TITLE + QStringLiteral(" \u2014 ") + place);
    download->set_queue_place(following_queue ? place : QString());
}

bool NativeDownloaderApp::_queue_shown() const
{
    return queue->has_rows();
}

}  // namespace bkf::ui
