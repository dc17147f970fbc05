// The game library panel: one card per downloaded game, in the manager's order. Listing the games
// and moving a game's folder walk the disk, so both run on the library worker; the window keeps
// answering meanwhile and takes their answers through queued calls. The newest listing wins: an
// answer to a listing that a newer refresh has overtaken is dropped.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/game_entry.h"

class QLabel;
class QScrollArea;

namespace bkf {
class DownloadManager;
}

namespace bkf::ui {

class BackgroundJobs;
class GameCard;
class LibraryWorker;
class RoundedButton;
class WindowTexts;

class LibraryPanel : public QFrame {
    Q_OBJECT
public:
    // What the panel asks of the window around it.
    struct Host {
        // Says a sentence in the status line, and the item's line below it when given.
        std::function<void(const QString& status, const std::optional<QString>& summary)> say;
        // The status line's sentence now (put back when a move fails).
        std::function<QString()> status;
        // Whether a download is shown (the library's sentences then leave the status alone).
        std::function<bool()> session_shown;
        // A folder could not be opened: the window says so with its path.
        std::function<void(const QString& path)> opening_failed;
        // The cards were rebuilt (the Tab order follows them).
        std::function<void()> cards_changed;
    };

    LibraryPanel(QWidget* window, DownloadManager& manager, const WindowTexts& texts, Host host);
    ~LibraryPanel() override;

    // The title and hint in the current language; the cards follow with the next listing.
    void retranslate();

    // Lists the downloaded games (on the worker) and rebuilds the cards when the answer arrives.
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
    LibraryWorker& _library_worker();
    QString _default_choose_folder(const QString& title, const QString& start);
    void _default_error_box(const QString& text);
    // "Check for updates": asks Steam (on a worker) which downloaded items changed, queues them,
    // says how many, and marks each game's card with its number of updates.
    void _check_for_updates();

    QLabel* library_title_label = nullptr;
    QLabel* library_hint_label = nullptr;
    QScrollArea* library_canvas = nullptr;
    QWidget* library_items_frame = nullptr;
    QLabel* library_empty_label = nullptr;   // "No downloaded games yet." when there are none
    RoundedButton* update_button = nullptr;  // "Check for updates", while there are games
    // The items the last check found changed, with their games' keys (GameEntry::game_key), until
    // their update completes: counted on the cards.
    std::map<std::string, std::string> pending_updates;
    bool checking_updates = false;

    std::filesystem::path output_root_path;     // the root new games go to, as of the last refresh
    std::vector<GameEntry> game_library_items;  // the entries of the cards shown, in the manager's order
    std::vector<GameCard*> library_cards;       // the cards, in the same order
    // Lists and moves away from the window thread. A child of the panel, so it goes (and waits for
    // its job) while the manager still exists.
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

private:
    DownloadManager& manager_;
    const WindowTexts& texts_;
    Host host_;
    std::unique_ptr<BackgroundJobs> update_jobs_;
};

}  // namespace bkf::ui
