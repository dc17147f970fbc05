// From an address in the field to a followed download, as the window wires it: the address entry
// tells of new input, the window starts the download and the session follower polls it; each new
// snapshot goes to the download panel, the preview panel and (when the download ends) the library.
// The window never waits for the engine, and a cancellation runs on a worker. New input in the
// address field ends the following of a session: what the user typed, and the answer to it, stay
// until the next input or the next download.
#include <QLayout>
#include <QMessageBox>
#include <array>
#include <chrono>
#include <exception>
#include <memory>

#include "app/background_jobs.h"
#include "app/native_downloader_app.h"
#include "app/required_offer.h"
#include "app/window_constants.h"
#include "engine/address_list.h"
#include "engine/download_manager.h"
#include "engine/download_session.h"
#include "i18n/text_placeholders.h"
#include "panels/address_entry.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/session_follower.h"
#include "panels/snapshot_fields.h"
#include "widgets/fit_text.h"
#include "widgets/progress_line.h"

namespace bkf::ui {

namespace {

// A run of the start timer, the runtime or the account dialog waits this long before starting.
constexpr int DELAYED_START_MS = 120;

// The sizes the disclaimer may take, largest first.
constexpr std::array<int, 4> DISCLAIMER_POINTS{10, 9, 8, 7};

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void NativeDownloaderApp::_set_status(const QString& text, StatusTone tone)
{
    download->_set_status(text, tone);
}

void NativeDownloaderApp::_fit_text_lines()
{
    download->_fit_text_lines();
    footer->layout()->setGeometry(footer->rect());  // the disclaimer gets what the footer leaves now
    fit_label_font(*disclaimer_label, DISCLAIMER_POINTS, FontStyle::normal);
}

void NativeDownloaderApp::_reset_ui()
{
    session->forget();
    following_queue = false;
    pending_download_url.reset();
    download->clear_progress();
    // A failed runtime preparation stays in view: downloads cannot start in this run.
    if (runtime_error) {
        _set_status(_runtime_error_text(), StatusTone::failure);
    } else {
        _set_status(runtime_ready ? texts.t("waitingStatus") : _preparing_text());
    }
    download->_set_summary({});
    preview->_reset_preview_panel();
    required_offer->forget();
    library->_refresh_game_library();
    _update_action_buttons();
    entry->_set_placeholder();
    _layout_widgets();
}

void NativeDownloaderApp::_clear_url()
{
    debounce_after.stop();
    pending_download_url.reset();
    const std::optional<std::string> job = session->active_job_id;
    entry->clear();
    _reset_ui();
    if (job) {
        // Stopping SteamCMD may take seconds: a worker does it, the window says so at once.
        _cancel_download_later(*job);
        _set_status(texts.t("cancellingDownload"));
    }
}

void NativeDownloaderApp::_cancel_download_later(const std::string& job)
{
    ++cancellations_running;
    DownloadManager* engine = manager.get();
    // The cancelled download's own sentence (what is kept for the next try), once it has ended.
    auto said = std::make_shared<std::string>();
    background_jobs->run(
        [engine, job, said] {
            try {
                engine->cancel_download(job);
                std::uint64_t seen = 0;
                const auto limit = std::chrono::steady_clock::now() + CANCEL_SENTENCE_WAIT;
                while (std::chrono::steady_clock::now() < limit) {
                    const auto update = engine->wait_for_session(job, seen, UI_POLL);
                    if (!update) {
                        break;
                    }
                    seen = update->changes;
                    const std::string state = update->snapshot.value("state", std::string());
                    if (state != STATE_QUEUED && state != STATE_RUNNING) {
                        *said = update->snapshot.value("phaseMessage", std::string());
                        break;
                    }
                }
            } catch (const std::exception&) {
                // Gone already: nothing to stop.
            }
        },
        [this, said] {
            --cancellations_running;
            // Unless something else has been said since, the window says how the download ended
            // (what it keeps), or is idle again.
            if (cancellations_running == 0 &&
                download->status_label->text() == texts.t("cancellingDownload")) {
                if (!said->empty()) {
                    _set_status(QString::fromStdString(*said));
                } else {
                    _set_status(runtime_ready ? texts.t("waitingStatus") : _preparing_text());
                }
                _layout_widgets();
            }
        });
}

void NativeDownloaderApp::_on_url_input()
{
    debounce_after.stop();
    const QString text = entry->text().trimmed();
    if (text.isEmpty()) {
        // The followed download goes on in the engine; the window just stops following it.
        _reset_ui();
        return;
    }
    // New input: the session shown before is no longer followed, its texts and buttons go, and
    // an earlier reading of addresses is no longer answered.
    session->forget();
    following_queue = false;
    ++address_reading_token;
    download->clear_progress();
    preview->_reset_preview_panel();
    required_offer->forget();
    const std::size_t named = read_address_list(text.toStdString(), community_base_url()).items.size();
    if (!extract_published_file_id(text.toStdString()) && named == 0) {
        _set_status(texts.t("invalidUrl"), StatusTone::failure);
        download->_set_summary({});
        _update_action_buttons();
        _layout_widgets();
        return;
    }
    if (!runtime_ready) {
        pending_download_url = text;
        if (!_steamcmd_missing()) {
            _set_status(_preparing_text());
        }
    } else {
        pending_download_url.reset();
        _set_status(texts.t(named > 1 ? "queueReading" : "downloadWait"));
    }
    download->_set_summary({});
    _update_action_buttons();
    _layout_widgets();
    debounce_after.start(DOWNLOAD_DEBOUNCE_MS);
}

void NativeDownloaderApp::take_addresses(const QString& text)
{
    // Addresses handed over while SteamCMD is being prepared join those already waiting.
    const QString waiting = !runtime_ready && pending_download_url ? *pending_download_url : QString();
    entry->set_text(waiting.isEmpty() ? text : waiting + QLatin1Char(' ') + text);
    _on_url_input();
    if (!debounce_after.isActive() || !runtime_ready) {
        return;  // no item named (the status says so), or it starts once SteamCMD is ready
    }
    debounce_after.stop();
    pending_download_url.reset();
    // Queued, even one item alone: an answer dropped for newer input never loses it.
    _start_or_queue_later(entry->text().trimmed(), true);
}

void NativeDownloaderApp::_trigger_download()
{
    debounce_after.stop();
    const QString text = entry->text().trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (!runtime_ready) {
        pending_download_url = text;
        if (_steamcmd_missing()) {
            return;
        }
        session->current_snapshot = nlohmann::ordered_json{{"state", STATE_QUEUED}};
        download->progress->start_indeterminate();
        download->progress_text_label->clear();
        _set_status(_preparing_text());
        download->_set_summary({});
        _layout_widgets();
        return;
    }
    pending_download_url.reset();
    _start_or_queue_later(text);
}

void NativeDownloaderApp::_start_download_now(const QString& text)
{
    following_queue = false;
    nlohmann::ordered_json snapshot;
    try {
        snapshot = manager->start_download(text.toStdString());
    } catch (const std::exception& refusal) {
        // The refusal stays on screen: no session is followed until the next download starts.
        session->forget();
        _set_status(QString::fromUtf8(refusal.what()), StatusTone::failure);
        download->_set_summary({});
        download->clear_progress();
        _update_action_buttons();
        _layout_widgets();
        return;
    }
    session->follow(snapshot);
    _apply_snapshot(snapshot);
}

void NativeDownloaderApp::_apply_snapshot(const nlohmann::ordered_json& snapshot)
{
    session->show(snapshot);
}

void NativeDownloaderApp::_on_snapshot(const nlohmann::ordered_json& snapshot, const QString& previous_state)
{
    download->show_snapshot(snapshot);
    preview->show_snapshot(snapshot);
    _update_action_buttons();
    const QString state = member_text(snapshot, "state");
    const nlohmann::ordered_json item = member_object(snapshot, "item");
    required_offer->follow(member_text(item, "fileId").toStdString(),
                           !member_text(item, "title").isEmpty() || !member_text(item, "appId").isEmpty(),
                           is_final_state(state));
    if (is_final_state(state) && state != previous_state) {
        library->_refresh_game_library();
    }
    _layout_widgets();
}

bool NativeDownloaderApp::_show_license_retry() const
{
    if (!session->current_snapshot || _show_open_folder()) {
        return false;
    }
    return access_status_of(*session->current_snapshot) == qs(ACCESS_LICENSE_REQUIRED);
}

void NativeDownloaderApp::_update_action_buttons()
{
    const bool open_folder = _show_open_folder();
    download->_update_action_buttons(open_folder, !open_folder && _show_license_retry());
}

void NativeDownloaderApp::_open_workshop_page()
{
    QString url;
    if (session->current_snapshot) {
        url = member_text(member_object(*session->current_snapshot, "item"), "workshopUrl");
    }
    if (url.isEmpty()) {
        url = QString::fromStdString(community_base_url()) + QStringLiteral("/workshop");
    }
    _open_address(url);
}

void NativeDownloaderApp::_open_address(const QString& url)
{
    try {
        seams.open_url(url.toStdString());
    } catch (const std::exception&) {
        _show_opening_error(url);
    }
}

void NativeDownloaderApp::_show_opening_error(const QString& path_or_address)
{
    _show_error_box(QString::fromStdString(
        fill_placeholder(texts.t("openPathError").toStdString(), "path", path_or_address.toStdString())));
}

void NativeDownloaderApp::_open_download_folder()
{
    if (!session->active_job_id) {
        return;
    }
    try {
        manager->open_download_folder(*session->active_job_id);
        _set_status(texts.t("openFolderDone"));
    } catch (const std::exception&) {
        const QString folder =
            session->current_snapshot ? member_text(*session->current_snapshot, "downloadPath") : QString();
        _show_opening_error(folder);
    }
}

void NativeDownloaderApp::_retry_current_workshop_download()
{
    QString address;
    if (session->current_snapshot) {
        address = member_text(member_object(*session->current_snapshot, "item"), "workshopUrl");
    }
    if (address.isEmpty()) {
        address = entry->text().trimmed();
    }
    if (address.isEmpty()) {
        return;
    }
    entry->set_text(address);
    debounce_after.stop();
    _set_status(texts.t("steamRetryStatus"));
    _trigger_download();
}

void NativeDownloaderApp::_show_error_box(const QString& text)
{
    // Modal over the whole program, but shown without a nested event loop: the poll goes on.
    auto* box = new QMessageBox(QMessageBox::Critical, APP_TITLE, text, QMessageBox::Ok, root.get());
    // Plain text that can be selected and copied: it may hold a path or an address.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void NativeDownloaderApp::_start_pending_download_later()
{
    QTimer::singleShot(DELAYED_START_MS, this, &NativeDownloaderApp::_trigger_download);
}

void NativeDownloaderApp::_retry_later()
{
    QTimer::singleShot(DELAYED_START_MS, this, &NativeDownloaderApp::_retry_current_workshop_download);
}

}  // namespace bkf::ui
