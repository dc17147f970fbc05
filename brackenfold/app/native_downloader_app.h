// The program's main window: what it reads and creates at start and in which order, the saved
// window state, the placement of everything for the window's size, and the wiring of its panels.
// The panels (panels/) own their widgets and state: the session follower polls the manager and
// tells what changed; the address entry, the download panel, the preview panel and the library
// panel each draw one part. The window's own operations are spread over files by concern:
// native_downloader_app.cpp (start, runtime, closing and the question before it, the language
// box's keys, the Tab order, coming to the front), app_assets.cpp (pictures), app_background.cpp
// (background, logo, configure events), app_window_state.cpp (saved size and position),
// app_widgets.cpp (the widget tree and the panels' wiring), app_layout.cpp (placement),
// app_flow.cpp (from an address to a followed download, cancelling, failed openings),
// app_texts.cpp (the language switch), app_steamcmd.cpp (no SteamCMD yet) and app_dialogs.cpp (the
// account dialog and the privacy policy). Workers: background_jobs.h (runtime preparation,
// cancellations); front_signal.h answers a second start; required_offer.h asks what the shown item
// requires and keeps the user's choice of fetching it too.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/window_state.h"
#include "engine/download_manager.h"
#include "engine/steamcmd_location.h"
#include "i18n/privacy_html_parser.h"
#include "library/game_entry.h"
#include "panels/download_panel.h"
#include "panels/window_texts.h"
#include "platform/folder_opener.h"

namespace bkf {
class DownloadManager;
class LanguageStore;
}  // namespace bkf

namespace bkf::ui {

class AddressEntry;
class BackgroundJobs;
class FrontServer;
class LibraryPanel;
class PreviewPanel;
class LinkDrop;
class QtTranslations;
class QueuePanel;
class RequiredOffer;
class RoundedButton;
class SessionFollower;

// The folders the window works in; `resolve` gives the program's own.
struct AppFolders {
    std::filesystem::path resource_dir;
    std::filesystem::path data_root;
    std::filesystem::path runtime_dir;
    static AppFolders resolve();
};

// What the window hands to the desktop: folders to the file manager (through the download
// manager), web pages to the browser. Tests record the calls instead.
struct AppSeams {
    FolderOpener open_folder = system_folder_opener();
    UrlOpener open_url = system_url_opener();
    // What the download manager's owner may put into its workers (tests watch and hold them).
    EngineHooks engine;
};

// Where a top-level widget sits, or nothing when it is hidden.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};

class NativeDownloaderApp : public QObject {
    Q_OBJECT
public:
    explicit NativeDownloaderApp(AppFolders folders = AppFolders::resolve(), AppSeams seams = {});
    ~NativeDownloaderApp() override;

    // Shows the window and runs the event loop until the window is closed.
    int run();

    // The text of `key` in the current language, else in built-in English, else the key.
    QString t(std::string_view key) const;

    // --- start and shell (native_downloader_app.cpp) ---
    void _prepare_runtime_async();
    void _on_runtime_ready(bool ready, const QString& error);
    // No SteamCMD anywhere (app_steamcmd.cpp): says so, and offers the fetch (once per request);
    // true when that is why a download cannot start.
    bool _steamcmd_missing();
    void _offer_steamcmd_fetch();
    void _on_steamcmd_fetched(const QString& error);
    // Why the runtime could not be prepared, in the current language where the window knows the
    // sentence.
    QString _runtime_error_text() const;
    void _on_close();
    // Asks whether to cancel the running download before closing (the default keeps both).
    void _ask_before_closing();
    void _close_cancelling_download();
    // Shows the window in front of the others (a second start asked for it).
    void _bring_to_front();
    // Keeps the language box from changing by the mouse wheel or a typed letter.
    bool _language_menu_event(QEvent* event);
    // Tab goes through the controls in reading order: header, library cards, address field,
    // download buttons, footer.
    void _update_tab_order();

    // --- assets and background (app_assets.cpp, app_background.cpp) ---
    void _load_assets();
    QImage _build_preview_placeholder(const QImage& logo) const;
    QImage _compose_tiled_background(int w, int h, int ox, int oy) const;
    void _build_background();
    void _redraw_background();
    void _render_logo_image(const QImage& logo_source, int x, int y);
    void _on_window_configure();

    // --- window state (app_window_state.cpp) ---
    StartGeometry _initial_geometry() const;
    std::optional<nlohmann::ordered_json> _load_window_state() const;
    void _queue_window_state_save();
    void _save_window_state();
    void _restore_window_mode();

    // --- widgets, texts, layout (app_widgets.cpp, app_layout.cpp) ---
    void _build_widgets();
    // Connects the panels to one another and to the window.
    void _wire_panels();
    void _apply_texts();
    void _reset_ui();
    void _layout_widgets();
    bool _show_open_folder() const;
    QSize _window_size_for_layout() const;

    // --- from an address to a followed download (app_flow.cpp) ---
    // Runs at every change of the field's text by the user.
    void _on_url_input();
    void _clear_url();
    void _trigger_download();
    // Addresses handed to the window (at its start, by another start of the program, by a drop):
    // the field takes them and they are read and queued at once, as a paste of them is; behind a
    // download in progress, never in its place.
    void take_addresses(const QString& text);
    // Shows a snapshot of the followed session (or the placeholder of a waiting download).
    void _apply_snapshot(const nlohmann::ordered_json& snapshot);
    // What the panels show for a snapshot the follower has just taken on.
    void _on_snapshot(const nlohmann::ordered_json& snapshot, const QString& previous_state);
    bool _show_license_retry() const;
    void _update_action_buttons();
    void _open_workshop_page();
    void _open_download_folder();
    // Opens a web address in the browser; a failure says so with the address.
    void _open_address(const QString& url);
    // An error box with the sentence that `path_or_address` could not be opened.
    void _show_opening_error(const QString& path_or_address);
    // Cancels a download on a worker; the status goes back to idle when it is done, unless
    // something else was said meanwhile.
    void _cancel_download_later(const std::string& job);
    void _retry_current_workshop_download();
    // The delayed starts: after the runtime became ready with an address waiting, and after the
    // account dialog saved for a retry.
    void _start_pending_download_later();
    void _retry_later();
    // The download queue (app_queue.cpp). A text that names several items, or one address that
    // turns out to be a collection, is queued; one item alone starts as before. Steam is asked
    // on a worker; new input meanwhile drops the answer (what was queued stays queued).
    void _start_or_queue_later(const QString& text, bool queue_one_item = false);
    // Starts the download of one item and follows it; a refusal stays on screen.
    void _start_download_now(const QString& text);
    void _on_addresses_read(std::uint64_t token, const QString& text, const QueuedAddresses& queued);
    // The queue's running item: the window follows it unless a download of the user's own is shown.
    void _on_queue_running(const QString& job);
    // The window's title: the program's name, and the queue's progress while it runs.
    void _update_window_title();
    bool _queue_shown() const;
    using StatusTone = DownloadPanel::StatusTone;
    // The status line (the download panel's), and the disclaimer, at sizes at which they fit.
    void _set_status(const QString& text, StatusTone tone = StatusTone::normal);
    void _fit_text_lines();
    // The status while SteamCMD is prepared: the folder it comes from once that is known.
    QString _preparing_text() const;
    void _on_steamcmd_chosen(const SteamcmdSource& source);
    // A modal error box titled APP_TITLE that does not block the event loop.
    void _show_error_box(const QString& text);

    // --- texts and language (app_texts.cpp; _apply_texts lives there too) ---
    void _change_language();

    // --- the dialogs (app_dialogs.cpp) ---
    // The Steam account dialog, modal; with `retry_after_save`, saving retries the current item.
    void _show_steam_account_dialog(bool retry_after_save = false);
    // One more privacy policy window; not modal.
    void _show_privacy();

    QTimer debounce_after;  // the start timer after the last change of the address
    // +1 at each new input: the answer of an earlier reading of addresses is dropped.
    std::uint64_t address_reading_token = 0;
    bool following_queue = false;  // the followed session is the queue's running item

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Where a top-level widget was placed by the last layout, or nothing when hidden.
    std::optional<Placement> placement_of(const QWidget* widget) const;

    // --- fields ---
    AppSeams seams;
    std::filesystem::path resource_dir;
    std::filesystem::path data_root;
    std::filesystem::path runtime_dir;
    std::filesystem::path window_state_path;
    std::shared_ptr<LanguageStore> language_store;
    PrivacyBlocks privacy_blocks;
    std::unique_ptr<DownloadManager> manager;
    // Cancellations in progress; declared after the manager, so they end before it goes.
    std::unique_ptr<BackgroundJobs> background_jobs;
    // What the shown item requires, and the user's choice of fetching it too; uses the jobs.
    std::unique_ptr<RequiredOffer> required_offer;
    // Answers a second start of the program on the same data folder by coming to the front.
    std::unique_ptr<FrontServer> front_server;
    int front_requests = 0;
    int cancellations_running = 0;
    bool close_confirmed = false;      // the user chose to cancel the download and close
    QPointer<QWidget> close_question;  // the question before closing, while it is open
    std::vector<std::string> language_values;
    std::map<std::string, QString> language_label_by_code;
    std::map<QString, std::string> language_code_by_label;
    bool pending_window_zoomed = false;
    // The texts of the current language, shared with the panels.
    WindowTexts texts;
    // Qt's own texts (dialogs' buttons, text fields' menus) in the same language.
    std::unique_ptr<QtTranslations> qt_translations;
    std::unique_ptr<QWidget> root;
    std::optional<QString> pending_download_url;
    bool runtime_ready = false;
    std::optional<QString> runtime_error;
    // The runtime could not be prepared because no SteamCMD was found: fetching one helps.
    bool steamcmd_fetchable = false;
    std::optional<std::filesystem::path> steamcmd_configured_folder;  // named, but holds no SteamCMD
    std::optional<std::filesystem::path> steamcmd_chosen_folder;      // where SteamCMD is prepared from
    QPointer<QDialog> steamcmd_fetch_dialog;
    bool preview_visible = false;
    bool library_visible = false;

    QTimer background_after;
    QTimer window_state_after;
    QTimer restore_mode_after;
    QTimer prepare_runtime_after;
    int background_redraws = 0;  // how often the whole background was composed

    QImage background_tile;
    QImage logo_compact_source;
    QImage logo_small_source;
    QImage logo_large_source;
    QImage logo_fitted_source;  // the logo for a window too low for the compact one
    QImage preview_placeholder_source;
    QImage logo_render_image;

    // Widgets and panels, in stacking order (a later one lies above an earlier one).
    QLabel* background_label = nullptr;
    QComboBox* language_menu = nullptr;
    RoundedButton* account_button = nullptr;
    RoundedButton* itch_badge = nullptr;
    QFrame* preview_credit_frame = nullptr;
    QLabel* preview_credit_label = nullptr;
    QLabel* logo_label = nullptr;
    LibraryPanel* library = nullptr;
    PreviewPanel* preview = nullptr;
    AddressEntry* entry = nullptr;
    DownloadPanel* download = nullptr;
    QueuePanel* queue = nullptr;
    QFrame* footer = nullptr;
    QLabel* disclaimer_label = nullptr;
    RoundedButton* privacy_button = nullptr;
    // Follows the download shown; a child of the window, so it goes before the manager.
    SessionFollower* session = nullptr;
    // Workshop links dropped on the window; a child of the window.
    LinkDrop* link_drop = nullptr;

private:
    void place(QWidget* widget, int x, int y, int w, int h);
    void hide(QWidget* widget);
    std::map<const QWidget*, Placement> placements_;
};

}  // namespace bkf::ui
