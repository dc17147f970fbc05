// The game library panel: one card per downloaded game. Listing the games and moving a game's
// folder walk the disk, so both run on the library worker; the window keeps answering meanwhile
// and takes their answers through queued calls. The newest listing wins: an answer to a listing
// that a newer refresh has overtaken is dropped.
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "app/library_worker.h"
#include "app/native_downloader_app.h"
#include "app/path_text_qt.h"
#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "i18n/plural_forms.h"
#include "i18n/text_placeholders.h"
#include "library/folder_opening.h"
#include "text/path_text.h"
#include "widgets/game_card.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

// Cards added in one pass of _build_more_game_cards before the event loop gets its turn: 45 games
// arrive as 20, 20 and 5.
constexpr std::size_t LIBRARY_CARDS_PER_TURN = 20;

QString qt_text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// Stands in when library_folder_chooser is not set. Blocks until the dialog closes and returns an
// empty string on cancel, which _choose_game_output_root takes as no choice.
QString NativeDownloaderApp::_default_choose_folder(const QString& title, const QString& start)
{
    // Qt's own dialog, which can make a new folder on any platform.
    return QFileDialog::getExistingDirectory(root.get(), title, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

void NativeDownloaderApp::_default_error_box(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, APP_TITLE, text, QMessageBox::Ok, root.get());
    // Without this Qt guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Made on first use and kept, so listings and moves share one worker and its busy() covers both.
LibraryWorker& NativeDownloaderApp::_library_worker()
{
    if (library_worker == nullptr) {
        library_worker = new LibraryWorker(library_frame);
    }
    return *library_worker;
}

// Asks for a fresh listing. The token rises even while a listing runs, which makes that one's
// answer stale, and the wanted flag is no counter: with token 4 running, two refreshes give token
// 6, the answer to 4 is dropped, and a single listing follows.
void NativeDownloaderApp::_refresh_game_library()
{
    output_root_path = manager->get_public_output_root();
    ++library_listing_token;
    library_listing_wanted = true;
    _run_next_library_job();
}

// Starts at most one job. Requests call it after setting their flag and each finished job leads
// back to it, so a request made while the worker is busy stays flagged and is picked up later.
void NativeDownloaderApp::_run_next_library_job()
{
    LibraryWorker& worker = _library_worker();
    if (worker.busy()) {
        return;  // runs when the job in progress has answered
    }
    // A move goes before a listing, so the listing that follows already sees the new folder. A
    // wanted listing keeps its flag until the move has answered.
    if (library_move_pending) {
        library_move_pending = false;
        _start_game_move();
        return;
    }
    if (!library_listing_wanted) {
        return;
    }
    // Cleared before the job starts, so a refresh that comes during the listing can set it again.
    library_listing_wanted = false;
    const std::uint64_t token = library_listing_token;
    // The worker fills this and the window reads it in the answer. No value means the listing
    // failed; an empty vector is a good listing without games and replaces the cards with the
    // empty label.
    auto entries = std::make_shared<std::optional<std::vector<GameEntry>>>();
    DownloadManager* engine = manager.get();
    worker.run(
        [engine, entries] {
            try {
                *entries = engine->list_game_entries();
            } catch (const std::exception&) {
                // The cards stay as they are; the next refresh lists again.
            }
        },
        [this, token, entries] {
            if (token == library_listing_token && entries->has_value()) {
                _show_game_library(**entries);
            }
            // Runs even when the answer was dropped or the listing failed; otherwise a request
            // that came during the job would wait for the next refresh. It relies on the worker no
            // longer being busy at this point.
            _run_next_library_job();
        });
}

void NativeDownloaderApp::_show_game_library(std::vector<GameEntry> entries)
{
    game_library_items = std::move(entries);
    // Raised before the old cards go: a pass still queued for the earlier listing then finds a
    // different number and stops, instead of adding cards to this one.
    const std::uint64_t generation = ++library_build_generation;
    if (library_items_frame->layout() == nullptr) {
        auto* list = new QVBoxLayout(library_items_frame);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(8);
        library_items_frame->setMinimumWidth(80);  // cards never narrower than 80 pixels
    }
    auto* list = static_cast<QVBoxLayout*>(library_items_frame->layout());
    // takeAt hands the item over, so both the widget and its layout item are deleted here. The
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    library_cards.clear();
    library_empty_label = nullptr;
    // The stretch stays last, since everything else is inserted before it, and it keeps the cards
    // at the top.
    list->addStretch(1);

    if (game_library_items.empty()) {
        library_hint_label->setText(t("libraryEmptyHint"));
        library_empty_label = new QLabel(t("noGamesYet"), library_items_frame);
        library_empty_label->setTextFormat(Qt::PlainText);
        library_empty_label->setStyleSheet(
            QStringLiteral("QLabel { background: #0d141b; color: #d6edf3; padding: 18px 14px; }"));
        library_empty_label->setFont(ui_font(10));
        library_empty_label->setAlignment(Qt::AlignCenter);
        library_empty_label->setWordWrap(true);
        list->insertWidget(0, library_empty_label);
        ++library_rebuilds;
        return;
    }
    library_hint_label->setText(t("libraryCustomHint"));
    _build_more_game_cards(generation);
}

// The number of cards already built is also the place to go on from, so a pass needs only the
// generation. The first pass runs directly from _show_game_library, later ones from the timer.
void NativeDownloaderApp::_build_more_game_cards(std::uint64_t generation)
{
    if (generation != library_build_generation) {
        return;  // a newer listing has replaced these cards
    }
    // A few cards per turn of the event loop, so a large library never holds the window up.
    auto* list = static_cast<QVBoxLayout*>(library_items_frame->layout());
    const std::size_t end =
        std::min(library_cards.size() + LIBRARY_CARDS_PER_TURN, game_library_items.size());
    for (std::size_t i = library_cards.size(); i < end; ++i) {
        list->insertWidget(static_cast<int>(i), _build_game_library_item(game_library_items[i]));
    }
    if (end < game_library_items.size()) {
        QTimer::singleShot(0, this, [this, generation] { _build_more_game_cards(generation); });
        return;
    }
    // Only after the last pass, when all the cards exist. The rebuild counter likewise skips a
    // build that was overtaken.
    _update_tab_order();
    ++library_rebuilds;
}

// Also appends the card to library_cards, so it must be called once per entry and in list order:
// _mark_moving_cards pairs cards and entries by index.
GameCard* NativeDownloaderApp::_build_game_library_item(const GameEntry& entry)
{
    // A negative count is shown as 0, and the plural form is chosen from the same clamped number.
    const std::int64_t items = std::max<std::int64_t>(0, entry.items);
    const QString count = qt_text(fill_placeholder(
        t(plural_key("itemsCount", current_language, items)).toStdString(), "count", std::to_string(items)));
    auto* card = new GameCard(
        library_items_frame, qt_text(entry.app_name),
        qt_text(!entry.game_folder_path.empty() ? entry.game_folder_path : entry.root_path),
        t("changeGameDownloadPath") + QStringLiteral(" (") + count + QStringLiteral(")"),
        [this, entry] { _open_game_folder_entry(entry); },
        // Later, from the event loop: the chooser is modal, and the cards may be rebuilt meanwhile.
        [this, entry] { QTimer::singleShot(0, this, [this, entry] { _choose_game_output_root(entry); }); });
    // Cards built in a later pass, after a move was chosen, still get their busy mark.
    card->set_busy(library_moving_key && *library_moving_key == entry.game_key);
    library_cards.push_back(card);
    return card;
}

void NativeDownloaderApp::_set_library_status(const QString& status, const std::optional<QString>& summary)
{
    _set_status(status);
    if (summary) {
        summary_text = *summary;
        summary_label->setText(*summary);
    }
    _layout_widgets();
}

void NativeDownloaderApp::_open_game_folder_entry(const GameEntry& entry)
{
    // Without a game folder this is already the root; if that is gone too, the second attempt
    // below fails the same way and ends in the missing-folder message.
    const std::string target = !entry.game_folder_path.empty() ? entry.game_folder_path : entry.root_path;
    try {
        manager->open_path_in_explorer(path_from_utf8(target));
        if (!current_snapshot) {
            _set_library_status(t("openSelectedGameDone"), qt_text(entry.app_name));
        }
        return;
    } catch (const NotFoundError&) {
        // Gone: the game's root instead, below.
    } catch (const std::exception&) {
        _show_opening_error(qt_text(target));  // no file manager to start
        return;
    }
    try {
        manager->open_path_in_explorer(path_from_utf8(entry.root_path));
        _set_library_status(t("openSelectedGameDone"), qt_text(entry.app_name));
    } catch (const NotFoundError&) {
        _set_library_status(t("gameFolderMissing"), std::nullopt);
        _refresh_game_library();
    } catch (const std::exception&) {
        _show_opening_error(qt_text(entry.root_path));
        _layout_widgets();
    }
}

void NativeDownloaderApp::_choose_game_output_root(const GameEntry& entry)
{
    if (library_moving_key) {
        _set_library_status(t("gameMoveBusy"), std::nullopt);
        return;
    }
    const QString start = !entry.root_path.empty() ? qt_text(entry.root_path) : qt_path(output_root_path);
    const QString chosen = library_folder_chooser
                               ? library_folder_chooser(t("chooseGameDownloadPath"), start)
                               : _default_choose_folder(t("chooseGameDownloadPath"), start);
    // The chooser runs its own event loop, so another move may have begun while it was open; the
    // key is therefore checked a second time. An empty path means cancelled.
    if (chosen.isEmpty() || library_moving_key) {
        return;
    }
    // Set before _mark_moving_cards, which reads it, and held until _on_game_moved, so only one
    // move can be under way.
    library_moving_key = entry.game_key;
    library_move_entry = entry;
    library_move_target = path_from_qt(chosen);
    // Saved before the moving text replaces it, because _on_game_moved may put it back.
    library_status_before_move = status_label->text();
    _mark_moving_cards();
    _set_library_status(t("gameFolderMoving"), std::nullopt);
    library_move_pending = true;
    _run_next_library_job();
}

void NativeDownloaderApp::_mark_moving_cards()
{
    // Both bounds are needed: between passes there are fewer cards than entries.
    for (std::size_t i = 0; i < library_cards.size() && i < game_library_items.size(); ++i) {
        library_cards[i]->set_busy(library_moving_key &&
                                   *library_moving_key == game_library_items[i].game_key);
    }
}

void NativeDownloaderApp::_start_game_move()
{
    struct Outcome {
        std::optional<GameEntry> entry;
        bool failed = false;
    };
    // An exception and an answer without an entry both reach _on_game_moved as no value. The job
    // gets its own copies of entry and target, so the worker thread reads no window members.
    auto outcome = std::make_shared<Outcome>();
    DownloadManager* engine = manager.get();
    _library_worker().run(
        [engine, outcome, entry = library_move_entry, target = library_move_target] {
            try {
                outcome->entry =
                    engine->set_game_output_root(entry.game_key, entry.app_id, entry.app_name, target);
            } catch (const std::exception&) {
                outcome->failed = true;
            }
        },
        [this, outcome] { _on_game_moved(outcome->failed ? std::nullopt : outcome->entry); });
}

void NativeDownloaderApp::_on_game_moved(const std::optional<GameEntry>& moved)
{
    // Reset first, so that the marking below clears the busy card and a new move can be chosen.
    library_moving_key.reset();
    if (!moved) {
        // The panel stays as it was, and so does the status line.
        _mark_moving_cards();
        _set_status(library_status_before_move);
        _layout_widgets();
        if (library_error_box) {
            library_error_box(t("downloadPathError"));
        } else {
            _default_error_box(t("downloadPathError"));
        }
        // This path asks for no refresh, so it must start whatever waited behind the move; on
        // success _refresh_game_library does that.
        _run_next_library_job();
        return;
    }
    _mark_moving_cards();
    _refresh_game_library();
    if (!current_snapshot) {
        _set_library_status(t("gameDownloadPathUpdated"), qt_text(moved->app_name));
    } else {
        // A followed download keeps its own status line, so the text from before the move returns.
        _set_library_status(library_status_before_move, std::nullopt);
    }
}

}  // namespace bkf::ui
