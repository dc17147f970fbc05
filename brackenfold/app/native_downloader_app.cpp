#include "app/native_downloader_app.h"
#include "app/qt_translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <exception>

#include <QListView>
#include "app/background_jobs.h"
#include "app/front_signal.h"
#include "app/path_text_qt.h"
#include "app/required_offer.h"
#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "engine/runtime_folder.h"
#include "engine/steamcmd_location.h"
#include "i18n/language_store.h"
#include "i18n/text_placeholders.h"
#include "library/output_root.h"
#include "panels/address_entry.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/queue_panel.h"
#include "panels/session_follower.h"
#include "storage/app_folders.h"
#include "text/path_text.h"
#include "widgets/game_card.h"
#include "widgets/rounded_button.h"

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
    const std::filesystem::path output_root_path = load_output_root(data_root);
    manager = std::make_unique<DownloadManager>(language_store, runtime_dir, output_root_path, data_root,
                                                seams.open_folder, seams.engine);
    background_jobs = std::make_unique<BackgroundJobs>();
    required_offer = std::make_unique<RequiredOffer>(*manager, *background_jobs,
                                                     data_root / "config" / "window_choices.json");
    front_server = std::make_unique<FrontServer>(data_root, [this](const QStringList& addresses) {
        _bring_to_front();
        if (!addresses.isEmpty()) {
            take_addresses(addresses.join(QLatin1Char(' ')));
        }
    });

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
        texts.learn(manager->texts(code));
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
    const QIcon icon(qt_path(resource_dir / "icon" / "icon_BKF_1.ico"));
    if (!icon.isNull()) {
        root->setWindowIcon(icon);
    }

    // 8: texts of the current language.
    texts.current_language = language_store->default_language();
    texts.current_texts = manager->texts(texts.current_language);
    qt_translations = std::make_unique<QtTranslations>(QtTranslations::standard_folders(resource_dir));
    qt_translations->use_language(texts.current_language);

    // 9 and 10: pictures, background, widgets, texts, first reset (each of the last two lays out).
    for (QTimer* timer :
         {&background_after, &window_state_after, &restore_mode_after, &prepare_runtime_after}) {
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
    debounce_after.setSingleShot(true);
    connect(&debounce_after, &QTimer::timeout, this, &NativeDownloaderApp::_trigger_download);
    session->start();
    queue->start();

    // The address field has the focus when the window first shows, so Ctrl+V works at once.
    entry->url_entry->setFocus(Qt::OtherFocusReason);
}

NativeDownloaderApp::~NativeDownloaderApp()
{
    for (QTimer* timer : {&debounce_after, &background_after, &window_state_after, &restore_mode_after,
                          &prepare_runtime_after}) {
        timer->stop();
    }
    if (root) {
        session->stop();
        root->removeEventFilter(this);
        language_menu->removeEventFilter(this);
    }
    // The widget tree goes first, while every member its widgets use still exists (the library
    // worker, a child of the library panel, waits for its job, the manager still there). Then the
    // workers: the runtime preparation and the cancellations end before the manager goes.
    root.reset();
    background_jobs.reset();
}

int NativeDownloaderApp::run()
{
    root->show();
    return QApplication::exec();
}

QString NativeDownloaderApp::t(std::string_view key) const
{
    return texts.t(key);
}

void NativeDownloaderApp::_prepare_runtime_async()
{
    // The copy of SteamCMD can take seconds: a worker does it and reports back on the window
    // thread. It carries its own copy of the folder and reaches the window only through calls posted
    // to it; the window waits for it when it goes.
    struct Outcome {
        bool ready = false;
        bool fetchable = false;
        QString error;
        std::optional<std::filesystem::path> configured_folder;  // BKF_STEAMCMD_DIR without SteamCMD
    };
    auto outcome = std::make_shared<Outcome>();
    background_jobs->run(
        [this, folder = runtime_dir, outcome] {
            try {
                // Said before the copy, which can take seconds; dropped when the window is gone.
                const SteamcmdSource source = find_steamcmd(folder);
                QMetaObject::invokeMethod(
                    this, [this, source] { _on_steamcmd_chosen(source); }, Qt::QueuedConnection);
                try {
                    prepare_runtime(folder);
                    outcome->ready = true;
                } catch (const SteamcmdMissingError& missing) {
                    outcome->fetchable = missing.can_fetch();
                    outcome->error = QString::fromUtf8(missing.what());
                    if (!missing.can_fetch()) {
                        outcome->configured_folder = source.folder;
                    }
                }
            } catch (const std::exception& failure) {
                outcome->error = QString::fromUtf8(failure.what());
            }
        },
        [this, outcome] {
            steamcmd_fetchable = outcome->fetchable;
            steamcmd_configured_folder = outcome->configured_folder;
            _on_runtime_ready(outcome->ready, outcome->error);
        });
}

QString NativeDownloaderApp::_runtime_error_text() const
{
    if (!runtime_error) {
        return {};
    }
    // The engine's sentence for a missing SteamCMD is English: the window says it in the current
    // language.
    if (steamcmd_fetchable) {
        return t("steamCmdNotFound");
    }
    if (steamcmd_configured_folder) {
        return QString::fromStdString(fill_placeholder(t("steamCmdMissing").toStdString(), "path",
                                                       path_to_utf8(*steamcmd_configured_folder)));
    }
    return *runtime_error;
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
        _set_status(_runtime_error_text(), StatusTone::failure);
        return;
    }
    runtime_error.reset();
    // A queue left by the last run goes on (starting an item writes the queue's file: a worker).
    DownloadManager* engine = manager.get();
    background_jobs->run(
        [engine] {
            try {
                engine->resume_queue();
            } catch (const std::exception&) {
                // Nothing could start: the queue waits as it is.
            }
        },
        [] {});
    if (pending_download_url) {
        _start_pending_download_later();
        return;
    }
    if (!session->active_job_id && entry->text().trimmed().isEmpty()) {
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
                if (!close_confirmed && manager->active_download_id()) {
                    event->ignore();
                    _ask_before_closing();
                    return true;
                }
                _on_close();
                break;
            default:
                break;
        }
    } else if (watched == language_menu) {
        return _language_menu_event(event);
    }
    return QObject::eventFilter(watched, event);
}

void NativeDownloaderApp::_bring_to_front()
{
    ++front_requests;
    if (root->isMinimized()) {
        root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
    }
    root->show();
    root->raise();
    root->activateWindow();
}

void NativeDownloaderApp::_ask_before_closing()
{
    // A question that was answered is hidden at once but deleted only later: ask anew then.
    if (close_question && close_question->isVisible()) {
        close_question->raise();
        close_question->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, APP_TITLE, t("closeDuringDownload"),
                                QMessageBox::NoButton, root.get());
    box->setTextFormat(Qt::PlainText);
    QPushButton* keep = box->addButton(t("keepDownloading"), QMessageBox::RejectRole);
    QPushButton* cancel = box->addButton(t("cancelAndClose"), QMessageBox::DestructiveRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, cancel](QAbstractButton* button) {
        if (button == cancel) {
            _close_cancelling_download();
        }
    });
    close_question = box;
    box->open();
}

void NativeDownloaderApp::_close_cancelling_download()
{
    close_confirmed = true;
    if (const std::optional<std::string> job = manager->active_download_id()) {
        // The window goes at once; the program ends when the worker has stopped SteamCMD.
        _cancel_download_later(*job);
    }
    root->close();
}

bool NativeDownloaderApp::_language_menu_event(QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        return true;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Space:
        case Qt::Key_F4:
        case Qt::Key_Escape:
            return false;  // moving on, or opening the list to pick from
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The list opens; an entry is picked there.
            language_menu->showPopup();
            return true;
        default:
            return true;  // a typed letter or a page key picks nothing
    }
}

void NativeDownloaderApp::_update_tab_order()
{
    std::vector<QWidget*> order{language_menu, account_button, itch_badge, library->update_button};
    for (GameCard* card : library->library_cards) {
        order.push_back(card);
        order.push_back(card->redirect_button());
    }
    if (_queue_shown()) {
        for (QWidget* widget :
             {static_cast<QWidget*>(queue->list), static_cast<QWidget*>(queue->cancel_button),
              static_cast<QWidget*>(queue->remove_button), static_cast<QWidget*>(queue->front_button),
              static_cast<QWidget*>(queue->clear_button)}) {
            order.push_back(widget);
        }
    }
    for (QWidget* widget :
         {static_cast<QWidget*>(entry->url_entry), static_cast<QWidget*>(entry->clear_button),
          static_cast<QWidget*>(download->open_workshop_button),
          static_cast<QWidget*>(download->open_folder_button),
          static_cast<QWidget*>(download->steam_retry_button),
          static_cast<QWidget*>(preview->required_offer()), static_cast<QWidget*>(privacy_button)}) {
        order.push_back(widget);
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

}  // namespace bkf::ui
