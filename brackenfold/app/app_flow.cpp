// The download panel: from an address in the field to a finished download as the window shows it.
// The window never waits for the engine: it starts a download, then polls the followed session's
// snapshot every UI_POLL_MS and redraws the status, summary, progress, preview texts and buttons.
// A cancellation runs on a worker. New input in the address field ends the following of a session:
// what the user typed, and the answer to it, stay until the next input or the next download.
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <algorithm>
#include <array>
#include <exception>

#include "app/background_jobs.h"
#include "app/native_downloader_app.h"
#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "engine/download_session.h"
#include "i18n/text_placeholders.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"
#include "widgets/trim_text.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

// A run of the start timer, the runtime or the account dialog waits this long before starting.
constexpr int DELAYED_START_MS = 120;
// The access message is shortened to this many characters in the preview's access line.
constexpr int ACCESS_MESSAGE_LIMIT = 180;

// The sizes the status and summary lines may take, largest first.
constexpr std::array<int, 4> STATUS_POINTS{11, 10, 9, 8};
constexpr std::array<int, 3> SUMMARY_POINTS{10, 9, 8};
constexpr std::array<int, 4> DISCLAIMER_POINTS{10, 9, 8, 7};

const QString SUMMARY_SEPARATOR = QStringLiteral("   |   ");
const QString META_SEPARATOR = QStringLiteral(" | ");

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text member of a JSON object, or empty.
QString member_text(const nlohmann::ordered_json& object, const char* key)
{
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

// An object member (item, access) or an empty object.
nlohmann::ordered_json member_object(const nlohmann::ordered_json& object, const char* key)
{
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_object()) {
            return *it;
        }
    }
    return nlohmann::ordered_json::object();
}

double member_number(const nlohmann::ordered_json& object, const char* key)
{
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_number()) {
            return it->get<double>();
        }
    }
    return 0.0;
}

QString access_status_of(const nlohmann::ordered_json& snapshot)
{
    const QString status = member_text(member_object(snapshot, "access"), "status");
    return status.isEmpty() ? qs(ACCESS_CHECKING) : status;
}

bool is_active_state(const QString& state)
{
    return state == qs(STATE_QUEUED) || state == qs(STATE_RUNNING);
}

bool is_final_state(const QString& state)
{
    return state == qs(STATE_COMPLETED) || state == qs(STATE_FAILED);
}

// The status and summary lines are one line of text each; a longer text (a failure's explanation,
// a long title, a translation) takes the largest of the sizes at which it fits the label's box.
template <std::size_t N>
void fit_label_font(QLabel& label, const std::array<int, N>& sizes, FontStyle style)
{
    const QRect area(0, 0, std::max(1, label.width()), 10000);
    QFont font;
    for (const int points : sizes) {
        font = ui_font(points, style);
        if (QFontMetrics(font)
                .boundingRect(area, Qt::TextWordWrap | Qt::AlignCenter, label.text())
                .height() <= label.height()) {
            break;
        }
    }
    if (label.font() != font) {
        label.setFont(font);
    }
}

}  // namespace

void NativeDownloaderApp::_start_download_panel()
{
    debounce_after.setSingleShot(true);
    connect(&debounce_after, &QTimer::timeout, this, &NativeDownloaderApp::_trigger_download);
    poll_after.setSingleShot(true);
    connect(&poll_after, &QTimer::timeout, this, &NativeDownloaderApp::_poll_session);
    poll_after.start(UI_POLL_MS);
}

void NativeDownloaderApp::_set_status(const QString& text, StatusTone tone)
{
    status_label->setText(text);
    status_tone = tone;
    QPalette palette = status_label->palette();
    const QColor colour = tone == StatusTone::failure ? FAILURE_TEXT : STATUS_TEXT;
    if (palette.color(QPalette::WindowText) != colour) {
        palette.setColor(QPalette::WindowText, colour);
        status_label->setPalette(palette);
    }
    _fit_text_lines();
}

QString NativeDownloaderApp::_in_current_language(const QString& text) const
{
    const auto found = key_by_text.find(text.toStdString());
    return found != key_by_text.end() ? t(found->second) : text;
}

void NativeDownloaderApp::_fit_text_lines()
{
    fit_label_font(*status_label, STATUS_POINTS, FontStyle::bold);
    fit_label_font(*summary_label, SUMMARY_POINTS, FontStyle::normal);
    footer->layout()->setGeometry(footer->rect());  // the disclaimer gets what the footer leaves now
    fit_label_font(*disclaimer_label, DISCLAIMER_POINTS, FontStyle::normal);
}

void NativeDownloaderApp::_set_summary(const QString& text)
{
    summary_text = text;
    summary_label->setText(text);
    _fit_text_lines();
}

void NativeDownloaderApp::_reset_preview_panel()
{
    _show_preview_placeholder();
    preview_title_label->setText(t("previewTitle"));
    preview_meta_label->clear();
    preview_access_label->clear();
    preview_description_label->clear();
}

void NativeDownloaderApp::_reset_ui()
{
    active_job_id.reset();
    current_snapshot.reset();
    pending_download_url.reset();
    progress->reset();
    progress_text_label->clear();
    // A failed runtime preparation stays in view: downloads cannot start in this run.
    if (runtime_error) {
        _set_status(_runtime_error_text(), StatusTone::failure);
    } else {
        _set_status(runtime_ready ? t("waitingStatus") : _preparing_text());
    }
    _set_summary({});
    _reset_preview_panel();
    _refresh_game_library();
    _update_action_buttons();
    _set_placeholder();
    _layout_widgets();
}

void NativeDownloaderApp::_clear_url()
{
    debounce_after.stop();
    pending_download_url.reset();
    const std::optional<std::string> job = active_job_id;
    url_entry->clear();
    _reset_ui();
    if (job) {
        // Stopping SteamCMD may take seconds: a worker does it, the window says so at once.
        _cancel_download_later(*job);
        _set_status(t("cancellingDownload"));
    }
}

void NativeDownloaderApp::_cancel_download_later(const std::string& job)
{
    ++cancellations_running;
    DownloadManager* engine = manager.get();
    background_jobs->run(
        [engine, job] {
            try {
                engine->cancel_download(job);
            } catch (const std::exception&) {
                // Gone already: nothing to stop.
            }
        },
        [this] {
            --cancellations_running;
            // Unless something else has been said since, the window is idle again.
            if (cancellations_running == 0 && status_label->text() == t("cancellingDownload")) {
                _set_status(runtime_ready ? t("waitingStatus") : _preparing_text());
                _layout_widgets();
            }
        });
}

void NativeDownloaderApp::_on_url_input()
{
    debounce_after.stop();
    _apply_url_entry_style();
    const QString text = url_entry->text().trimmed();
    if (text.isEmpty()) {
        // The followed download goes on in the engine; the window just stops following it.
        _reset_ui();
        return;
    }
    // New input: the session shown before is no longer followed, its texts and buttons go.
    active_job_id.reset();
    current_snapshot.reset();
    progress->reset();
    progress_text_label->clear();
    _reset_preview_panel();
    if (!extract_published_file_id(text.toStdString())) {
        _set_status(t("invalidUrl"), StatusTone::failure);
        _set_summary({});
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
        _set_status(t("downloadWait"));
    }
    _set_summary({});
    _update_action_buttons();
    _layout_widgets();
    debounce_after.start(DOWNLOAD_DEBOUNCE_MS);
}

void NativeDownloaderApp::_trigger_download()
{
    debounce_after.stop();
    const QString text = url_entry->text().trimmed();
    if (text.isEmpty()) {
        return;
    }
    if (!runtime_ready) {
        pending_download_url = text;
        if (_steamcmd_missing()) {
            return;
        }
        current_snapshot = nlohmann::ordered_json{{"state", STATE_QUEUED}};
        progress->start_indeterminate();
        progress_text_label->clear();
        _set_status(_preparing_text());
        _set_summary({});
        _layout_widgets();
        return;
    }
    pending_download_url.reset();
    nlohmann::ordered_json snapshot;
    try {
        snapshot = manager->start_download(text.toStdString());
    } catch (const std::exception& refusal) {
        // The refusal stays on screen: no session is followed until the next download starts.
        active_job_id.reset();
        _set_status(QString::fromUtf8(refusal.what()), StatusTone::failure);
        _set_summary({});
        progress->reset();
        progress_text_label->clear();
        current_snapshot.reset();
        _update_action_buttons();
        _layout_widgets();
        return;
    }
    active_job_id = snapshot.value("jobId", std::string());
    _apply_snapshot(snapshot);
}

QString NativeDownloaderApp::_access_status_name(const nlohmann::ordered_json& snapshot) const
{
    static const std::array<std::string_view, 7> known{
        ACCESS_CHECKING, ACCESS_SUPPORTED, ACCESS_RESTRICTED, ACCESS_LICENSE_REQUIRED,
        ACCESS_PRIVATE,  ACCESS_BANNED,    ACCESS_UNKNOWN};
    const std::string status = access_status_of(snapshot).toStdString();
    for (const std::string_view key : known) {
        if (status == key) {
            return t(key);
        }
    }
    return QStringLiteral("-");
}

QString NativeDownloaderApp::_metadata_summary(const nlohmann::ordered_json& snapshot) const
{
    const nlohmann::ordered_json item = member_object(snapshot, "item");
    QStringList parts;
    const auto add = [&](std::string_view label, const QString& value) {
        parts.append(t(label) + QStringLiteral(": ") + value);
    };
    if (const QString app_name = member_text(item, "appName"); !app_name.isEmpty()) {
        add("gameLabel", app_name);
    }
    if (const QString title = member_text(item, "title"); !title.isEmpty()) {
        add("titleLabel", title);
    }
    if (const QString size = member_text(item, "fileSizeText");
        !size.isEmpty() && size != QLatin1String("0 KB")) {
        add("sizeLabel", size);
    }
    add("accessLabel", _access_status_name(snapshot));
    return parts.join(SUMMARY_SEPARATOR);
}

void NativeDownloaderApp::_apply_snapshot(const nlohmann::ordered_json& snapshot)
{
    const QString previous_state = current_snapshot ? member_text(*current_snapshot, "state") : QString();
    current_snapshot = snapshot;
    const nlohmann::ordered_json item = member_object(snapshot, "item");
    const nlohmann::ordered_json access = member_object(snapshot, "access");
    const QString state = member_text(snapshot, "state");

    // The engine's sentences are in the language current when it made them: shown in today's.
    const QString phase_message = _in_current_language(member_text(snapshot, "phaseMessage"));
    _set_status(phase_message.isEmpty() ? t("waitingStatus") : phase_message,
                state == qs(STATE_FAILED) ? StatusTone::failure : StatusTone::normal);
    _set_summary(_metadata_summary(snapshot));
    preview_description_label->setText(member_text(item, "description"));

    const double percent = member_number(snapshot, "progressPercent");
    if (is_active_state(state) || percent > 0 || !member_text(snapshot, "downloadPath").isEmpty()) {
        if (member_text(snapshot, "progressMode") == qs(PROGRESS_DETERMINATE)) {
            progress->set_progress(percent);
            progress_text_label->setText(QString::number(percent, 'f', 1) + QLatin1Char('%'));
        } else {
            progress->start_indeterminate();
            progress_text_label->setText(t("workingStatus"));
        }
    } else {
        progress->reset();
        progress_text_label->clear();
    }

    const QString title = member_text(item, "title");
    preview_title_label->setText(title.isEmpty() ? t("previewTitle") : title);
    QStringList meta;
    if (const QString app_name = member_text(item, "appName"); !app_name.isEmpty()) {
        meta.append(app_name);
    }
    if (const QString size = member_text(item, "fileSizeText");
        !size.isEmpty() && size != QLatin1String("0 KB")) {
        meta.append(size);
    }
    preview_meta_label->setText(meta.join(META_SEPARATOR));

    const QString status_name = _access_status_name(snapshot);
    QString access_line = t("accessLabel") + QStringLiteral(": ") + status_name;
    const QString message =
        trim_text(_in_current_language(member_text(access, "message")), ACCESS_MESSAGE_LIMIT);
    // Once the download has gone past the access check, the check's own sentence is old news.
    const QString phase = member_text(snapshot, "phase");
    const bool past_the_check = access_status_of(snapshot) == qs(ACCESS_CHECKING) && !phase.isEmpty() &&
                                phase != qs(PHASE_METADATA) && phase != qs(PHASE_CHECKING_ACCESS);
    if (!message.isEmpty() && message != status_name && !past_the_check) {
        access_line += META_SEPARATOR + message;
    }
    preview_access_label->setText(access_line);

    const QString preview_url = member_text(item, "previewUrl");
    if (!preview_url.isEmpty()) {
        _request_preview(preview_url);
    } else {
        _show_preview_placeholder();
    }
    _update_action_buttons();
    if (is_final_state(state) && state != previous_state) {
        _refresh_game_library();
    }
    _layout_widgets();
}

bool NativeDownloaderApp::_show_license_retry() const
{
    if (!current_snapshot || _show_open_folder()) {
        return false;
    }
    return access_status_of(*current_snapshot) == qs(ACCESS_LICENSE_REQUIRED);
}

void NativeDownloaderApp::_update_action_buttons()
{
    // The row's layout packs the shown buttons side by side, 10 pixels apart, each stretching.
    const bool open_folder = _show_open_folder();
    const bool retry = !open_folder && _show_license_retry();
    open_workshop_button->show();
    open_folder_button->setVisible(open_folder);
    steam_retry_button->setVisible(retry);
}

void NativeDownloaderApp::_poll_session()
{
    ++polls_done;
    if (active_job_id) {
        const std::string job = *active_job_id;
        const std::optional<nlohmann::ordered_json> snapshot = manager->get_session(job);
        if (snapshot && active_job_id == job) {
            _apply_snapshot(*snapshot);
            if (!is_active_state(member_text(*snapshot, "state"))) {
                progress->stop();
            }
        }
    }
    poll_after.start(UI_POLL_MS);
}

void NativeDownloaderApp::_open_workshop_page()
{
    QString url;
    if (current_snapshot) {
        url = member_text(member_object(*current_snapshot, "item"), "workshopUrl");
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
        fill_placeholder(t("openPathError").toStdString(), "path", path_or_address.toStdString())));
}

void NativeDownloaderApp::_open_download_folder()
{
    if (!active_job_id) {
        return;
    }
    try {
        manager->open_download_folder(*active_job_id);
        _set_status(t("openFolderDone"));
    } catch (const std::exception&) {
        const QString folder = current_snapshot ? member_text(*current_snapshot, "downloadPath") : QString();
        _show_opening_error(folder);
    }
}

void NativeDownloaderApp::_retry_current_workshop_download()
{
    QString address;
    if (current_snapshot) {
        address = member_text(member_object(*current_snapshot, "item"), "workshopUrl");
    }
    if (address.isEmpty()) {
        address = url_entry->text().trimmed();
    }
    if (address.isEmpty()) {
        return;
    }
    url_entry->setText(address);
    _apply_url_entry_style();
    debounce_after.stop();
    _set_status(t("steamRetryStatus"));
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
