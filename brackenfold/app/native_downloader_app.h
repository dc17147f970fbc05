// The program's main window: what it reads and creates at start and in which order, its widgets,
// their placement for the window's size, the address field, the background and the saved window
// state. Its operations are spread over files by concern: native_downloader_app.cpp (start,
// runtime, closing and the question before it, the language box's keys, the Tab order, coming to
// the front), app_assets.cpp (pictures), app_background.cpp (background, logo, configure events),
// app_window_state.cpp (saved size and position), app_widgets.cpp (widget tree), app_layout.cpp
// (placement), app_entry.cpp (the address field), app_flow.cpp (the download panel, the status
// line, cancelling, failed openings), app_texts.cpp (texts and the language switch),
// app_dialogs.cpp (the account dialog and the privacy policy), app_preview.cpp (the item preview)
// and app_library.cpp (the game library). Workers: background_jobs.h (runtime preparation,
// cancellations), library_worker.h, preview_loader.h; front_signal.h answers a second start.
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

#include "app/preview_cache.h"
#include "app/preview_loader.h"
#include "app/resize_watch.h"
#include "app/window_state.h"
#include "engine/download_manager.h"
#include "engine/steamcmd_location.h"
#include "i18n/privacy_html_parser.h"
#include "library/game_entry.h"
#include "platform/folder_opener.h"

namespace bkf {
class DownloadManager;
class LanguageStore;
}  // namespace bkf

namespace bkf::ui {

class BackgroundJobs;
class FrontServer;
class EntryShell;
class GameCard;
class LibraryWorker;
class ProgressLine;
class RoundedButton;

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
    void _apply_texts();
    void _reset_ui();
    void _layout_widgets();
    bool _show_open_folder() const;
    QSize _window_size_for_layout() const;

    // --- the address field (app_entry.cpp) ---
    // Sets the field's hint (its placeholder text, never part of its text) in the current language.
    void _set_placeholder();
    void _apply_url_entry_style();
    void _refresh_entry_menu();
    void _show_entry_menu(const QPoint& global_position);
    void _copy_selection();
    void _paste_from_clipboard();
    void _cut_selection();
    void _delete_selection();
    void _select_all_text();
    // Runs at every change of the field's text by the user.
    void _on_url_input();
    void _clear_url();
    bool _entry_event(QEvent* event);

    // --- the download panel (app_flow.cpp; _reset_ui, _on_url_input and _clear_url live there too) ---
    // Connects the start and poll timers and arms the first poll.
    void _start_download_panel();
    void _trigger_download();
    void _apply_snapshot(const nlohmann::ordered_json& snapshot);
    QString _metadata_summary(const nlohmann::ordered_json& snapshot) const;
    // The short label of the snapshot's access status ("-" for a status the window does not know).
    QString _access_status_name(const nlohmann::ordered_json& snapshot) const;
    bool _show_license_retry() const;
    void _update_action_buttons();
    void _poll_session();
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
    // Show the text in the status or summary line, at a size at which it fits there; a failure or
    // a refusal in a colour of its own.
    enum class StatusTone { normal, failure };
    void _set_status(const QString& text, StatusTone tone = StatusTone::normal);
    // A text of any language's table in the current language; any other text as it is.
    QString _in_current_language(const QString& text) const;
    void _set_summary(const QString& text);
    void _fit_text_lines();
    // "Downloads go to PATH" under the field while no download is shown, the path cut in its middle
    // to the line's width (all of it in the tool tip).
    void _update_output_place();
    // The status while SteamCMD is prepared: the folder it comes from once that is known.
    QString _preparing_text() const;
    void _on_steamcmd_chosen(const SteamcmdSource& source);
    void _reset_preview_panel();
    // A modal error box titled APP_TITLE that does not block the event loop.
    void _show_error_box(const QString& text);

    // --- texts and language (app_texts.cpp; _apply_texts lives there too) ---
    void _update_preview_texts();
    void _change_language();

    // --- the dialogs (app_dialogs.cpp) ---
    // The Steam account dialog, modal; with `retry_after_save`, saving retries the current item.
    void _show_steam_account_dialog(bool retry_after_save = false);
    // One more privacy policy window; not modal.
    void _show_privacy();

    QTimer debounce_after;  // the start timer after the last change of the address
    QTimer poll_after;      // the next poll of the followed session
    int polls_done = 0;     // polls of the followed session so far

    // --- the item preview (app_preview.cpp) ---
    // Fetches `url` on a worker and shows it when it is still the latest request; a picture
    // fetched before comes from the cache at once, and asking again for the address asked for
    // last does nothing (a failed fetch is not repeated). An empty address shows the placeholder
    // and leaves the request as it was (a snapshot without a picture).
    void _request_preview(const QString& url);
    // Forgets the address asked for (a fetch in flight is dropped when it answers) and shows the
    // placeholder: for a reset of the download panel and for new input in the address field.
    void _show_preview_placeholder();
    // On the window thread, with a fetched picture and the counter value its fetch started with:
    // shown and cached only when the window still asks for that address with that value.
    void _accept_preview(const QString& url, const QImage& picture, std::uint64_t token);
    // Draws the current picture letterboxed into the picture area (at least 420 x 220); also run
    // whenever the picture area changes size.
    void _render_preview_image();
    void _follow_preview_area();

    // Preview fields.
    QString preview_target_url;               // the address the window wants to show; empty: none
    std::uint64_t preview_request_token = 0;  // +1 for every fetch started and every placeholder reset
    PreviewCache preview_source_cache;        // accepted pictures at their decoded size, by address
    QPixmap preview_photo;                    // the rendering shown by preview_image_label
    int preview_answers = 0;                  // fetch results that reached the window, shown or dropped
    bool preview_area_followed = false;       // the resize watch is on preview_image_label
    ResizeWatch preview_area_watch{[this] { _render_preview_image(); }};
    // Fetches with an HTTP client of its own, reporting to _accept_preview through a queued call.
    PreviewLoader preview_loader{[this](const QString& url, const QImage& picture, std::uint64_t token) {
        _accept_preview(url, picture, token);
    }};

    // --- the game library panel (app_library.cpp) ---
    // Lists the downloaded games (on a worker) and rebuilds the cards when the answer arrives.
    void _refresh_game_library();
    void _run_next_library_job();
    // Rebuilds the cards (or the empty text) from a listing.
    void _show_game_library(std::vector<GameEntry> entries);
    void _build_more_game_cards(std::uint64_t generation);
    GameCard* _build_game_library_item(const GameEntry& entry);
    // A click on a card: opens the game's folder, else its root, else says the folder is gone.
    void _open_game_folder_entry(const GameEntry& entry);
    // The card's button: asks for a folder, then moves the game there on the worker. Refused
    // with a sentence while another game moves.
    void _choose_game_output_root(const GameEntry& entry);
    void _start_game_move();
    void _on_game_moved(const std::optional<GameEntry>& moved);
    void _mark_moving_cards();
    void _set_library_status(const QString& status, const std::optional<QString>& summary);
    LibraryWorker& _library_worker();
    QString _default_choose_folder(const QString& title, const QString& start);
    void _default_error_box(const QString& text);

    // Library fields.
    std::vector<GameEntry> game_library_items;  // the entries of the cards shown, in the manager's order
    std::vector<GameCard*> library_cards;       // the cards, in the same order
    QLabel* library_empty_label = nullptr;      // "No downloaded games yet." when there are none
    // Lists and moves away from the window thread. A child of the library panel, so it goes (and
    // waits for its job) while the manager still exists.
    LibraryWorker* library_worker = nullptr;
    std::uint64_t library_listing_token = 0;        // +1 per refresh; an older listing's answer is dropped
    bool library_listing_wanted = false;            // a refresh waits for the job in progress
    bool library_move_pending = false;              // a chosen move waits for the job in progress
    std::optional<std::string> library_moving_key;  // the game whose folder is being moved
    GameEntry library_move_entry;
    std::filesystem::path library_move_target;
    QString library_status_before_move;
    int library_rebuilds = 0;                    // how many rebuilds of the cards have finished
    std::uint64_t library_build_generation = 0;  // +1 per rebuild; cards of an older one stop coming
    // The folder chooser (title, start folder; empty when cancelled) and the error box titled
    // "Brackenfold"; Qt's own when not set. Tests put their own here.
    std::function<QString(const QString& title, const QString& start)> library_folder_chooser;
    std::function<void(const QString& text)> library_error_box;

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
    std::filesystem::path output_root_path;
    std::unique_ptr<DownloadManager> manager;
    // Cancellations in progress; declared after the manager, so they end before it goes.
    std::unique_ptr<BackgroundJobs> background_jobs;
    // Answers a second start of the program on the same data folder by coming to the front.
    std::unique_ptr<FrontServer> front_server;
    int front_requests = 0;
    int cancellations_running = 0;
    StatusTone status_tone = StatusTone::normal;
    // Every text of every language's table, by text: the key it belongs to.
    std::map<std::string, std::string> key_by_text;
    bool close_confirmed = false;      // the user chose to cancel the download and close
    QPointer<QWidget> close_question;  // the question before closing, while it is open
    std::vector<std::string> language_values;
    std::map<std::string, QString> language_label_by_code;
    std::map<QString, std::string> language_code_by_label;
    bool pending_window_zoomed = false;
    std::unique_ptr<QWidget> root;
    std::string current_language;
    nlohmann::ordered_json current_texts;
    std::optional<std::string> active_job_id;
    std::optional<nlohmann::ordered_json> current_snapshot;
    QString summary_text;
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
    QImage preview_source_image;
    QImage logo_render_image;

    // Widgets, in stacking order (a later one lies above an earlier one).
    QLabel* background_label = nullptr;
    QComboBox* language_menu = nullptr;
    RoundedButton* account_button = nullptr;
    RoundedButton* itch_badge = nullptr;
    QFrame* preview_credit_frame = nullptr;
    QLabel* preview_credit_label = nullptr;
    QLabel* logo_label = nullptr;
    QFrame* library_frame = nullptr;
    QLabel* library_title_label = nullptr;
    QLabel* library_hint_label = nullptr;
    QScrollArea* library_canvas = nullptr;
    QWidget* library_items_frame = nullptr;
    QFrame* preview_frame = nullptr;
    QLabel* preview_header_label = nullptr;
    QLabel* preview_image_label = nullptr;
    QLabel* preview_title_label = nullptr;
    QLabel* preview_meta_label = nullptr;
    QLabel* preview_access_label = nullptr;
    QLabel* preview_description_label = nullptr;
    QScrollArea* preview_description_scroll = nullptr;  // holds the description, which may be long
    EntryShell* entry_shell = nullptr;
    QLineEdit* url_entry = nullptr;
    QMenu* entry_menu = nullptr;
    RoundedButton* clear_button = nullptr;
    ProgressLine* progress = nullptr;
    QLabel* progress_text_label = nullptr;
    QLabel* status_label = nullptr;
    QLabel* summary_label = nullptr;
    QLabel* output_place_label = nullptr;
    QFrame* action_row = nullptr;
    RoundedButton* open_workshop_button = nullptr;
    RoundedButton* open_folder_button = nullptr;
    RoundedButton* steam_retry_button = nullptr;
    QFrame* footer = nullptr;
    QLabel* disclaimer_label = nullptr;
    RoundedButton* privacy_button = nullptr;
    QList<QAction*> entry_menu_actions;

private:
    void place(QWidget* widget, int x, int y, int w, int h);
    void hide(QWidget* widget);
    std::map<const QWidget*, Placement> placements_;
};

}  // namespace bkf::ui
