#include "app/native_downloader_app.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>
#include <exception>
#include <thread>

#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "engine/runtime_folder.h"
#include "i18n/builtin_texts.h"
#include "i18n/language_store.h"
#include "library/output_root.h"
#include "storage/app_folders.h"
#include "text/path_text.h"
#include "widgets/progress_line.h"

namespace bkf::ui {

namespace {

QString qt_text(const std::string& text)
{
    return QString::fromStdString(text);
}

void set_background(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

AppFolders AppFolders::resolve()
{
    return {resource_root(), app_data_root(), internal_root()};
}

NativeDownloaderApp::NativeDownloaderApp(AppFolders folders, AppSeams desktop) : seams(std::move(desktop))
{
    // 1 to 4: folders, language file, output root, the engine.
    resource_dir = std::move(folders.resource_dir);
    data_root = std::move(folders.data_root);
    runtime_dir = std::move(folders.runtime_dir);
    window_state_path = data_root / "config" / "window_state.json";
    LanguageStartup startup = ensure_language_file(data_root, resource_dir);
    language_store = startup.store;
    privacy_blocks = std::move(startup.privacy_blocks);
    output_root_path = load_output_root(data_root);
    manager = std::make_unique<DownloadManager>(language_store, runtime_dir, output_root_path, data_root,
                                                seams.open_folder);

    // 5: the languages of the drop-down, the one current at start first.
    language_values = language_store->available_languages();
    for (const std::string& code : language_values) {
        QString label = qt_text(code);
        for (const LanguageLabel& known : LANGUAGE_LABELS) {
            if (known.code == code) {
                label = QString::fromUtf8(known.label.data(), static_cast<qsizetype>(known.label.size()));
            }
        }
        language_label_by_code[code] = label;
        language_code_by_label[label] = code;
    }

    // 7: the window itself.
    pending_window_zoomed = false;
    root = std::make_unique<QWidget>();
    root->setWindowTitle(APP_TITLE);
    root->setMinimumSize(APP_MIN_WIDTH, APP_MIN_HEIGHT);
    const StartGeometry start = _initial_geometry();
    pending_window_zoomed = start.zoomed;
    root->setGeometry(start.geometry.x, start.geometry.y, start.geometry.width, start.geometry.height);
    set_background(root.get(), QColor(0x0a, 0x0d, 0x12));
    const QIcon icon(QString::fromStdString(bkf::path_to_utf8(resource_dir / "icon" / "icon_BKF_1.ico")));
    if (!icon.isNull()) {
        root->setWindowIcon(icon);
    }

    // 8: texts of the current language.
    current_language = language_store->default_language();
    current_texts = manager->texts(current_language);

    // 9 and 10: pictures, background, widgets, texts, first reset (each of the last two lays out).
    for (QTimer* timer : {&background_after, &window_state_after, &restore_mode_after, &prepare_runtime_after,
                          &menu_sync_after}) {
        timer->setSingleShot(true);
    }
    _load_assets();
    _build_background();
    _build_widgets();
    _apply_texts();
    _reset_ui();

    // 11 to 14: maximise when saved so, follow size changes, closing, runtime preparation.
    background_after.setInterval(BACKGROUND_REDRAW_MS);
    connect(&background_after, &QTimer::timeout, this, &NativeDownloaderApp::_redraw_background);
    window_state_after.setInterval(WINDOW_STATE_SAVE_MS);
    connect(&window_state_after, &QTimer::timeout, this, &NativeDownloaderApp::_save_window_state);
    connect(&restore_mode_after, &QTimer::timeout, this, &NativeDownloaderApp::_restore_window_mode);
    restore_mode_after.start(RESTORE_MODE_MS);
    root->installEventFilter(this);
    connect(&prepare_runtime_after, &QTimer::timeout, this, &NativeDownloaderApp::_prepare_runtime_async);
    prepare_runtime_after.start(PREPARE_RUNTIME_MS);

    // 15: the first poll of the followed session; each poll arms the next.
    _start_download_panel();
}

NativeDownloaderApp::~NativeDownloaderApp()
{
    if (root) {
        root->removeEventFilter(this);
    }
}

int NativeDownloaderApp::run()
{
    root->show();
    return QApplication::exec();
}

QString NativeDownloaderApp::t(std::string_view key) const
{
    const auto it = current_texts.find(std::string(key));
    if (it != current_texts.end() && it->is_string()) {
        return qt_text(it->get<std::string>());
    }
    const std::string_view builtin = builtin_text_or_key(key);
    return QString::fromUtf8(builtin.data(), static_cast<qsizetype>(builtin.size()));
}

void NativeDownloaderApp::_prepare_runtime_async()
{
    // The copy of SteamCMD can take seconds: a worker does it and reports back with a queued call.
    // It carries its own copy of the folder, so it never touches the window.
    std::thread([folder = runtime_dir, target = QPointer<NativeDownloaderApp>(this)] {
        bool ready = false;
        bool fetchable = false;
        QString error;
        try {
            prepare_runtime(folder);
            ready = true;
        } catch (const SteamcmdMissingError& missing) {
            fetchable = missing.can_fetch();
            error = QString::fromUtf8(missing.what());
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        if (target) {
            QMetaObject::invokeMethod(
                target.data(),
                [target, ready, fetchable, error] {
                    if (target) {
                        target->steamcmd_fetchable = fetchable;
                        target->_on_runtime_ready(ready, error);
                    }
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

void NativeDownloaderApp::_on_runtime_ready(bool ready, const QString& error)
{
    runtime_ready = ready;
    if (!ready && steamcmd_fetchable) {
        _steamcmd_missing();
        return;
    }
    if (!ready) {
        runtime_error = error;
        _set_status(error);
        return;
    }
    runtime_error.reset();
    if (pending_download_url) {
        _start_pending_download_later();
        return;
    }
    if (!active_job_id && placeholder_active) {
        _set_status(t("waitingStatus"));
    }
}

void NativeDownloaderApp::_on_close()
{
    window_state_after.stop();
    _save_window_state();
}

bool NativeDownloaderApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == root.get()) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Move:
                _on_window_configure();
                break;
            case QEvent::Close:
                _on_close();
                break;
            default:
                break;
        }
    } else if (watched == url_entry) {
        return _entry_event(event);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace bkf::ui
