/*
 * Shows the downloaded games as cards and runs the slow work behind them on one library worker,
 * one job at a time. A refresh or a chosen folder only records a request; _run_next_library_job()
 * starts a move before a listing, and the end of a job leads back to it, so waiting requests get
 * their turn. A listing's answer empties the list and refills it in batches, with counters that
 * let answers and batches of an older round drop out. The update check has its own background job
 * and reaches the cards through pending_updates, which the next rebuild counts.
 */
#include "panels/library_panel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "app/background_jobs.h"
#include "app/library_worker.h"
#include "app/path_text_qt.h"
#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "i18n/plural_forms.h"
#include "i18n/text_placeholders.h"
#include "library/folder_opening.h"
#include "panels/window_texts.h"
#include "text/path_text.h"
#include "widgets/game_card.h"
#include "widgets/panel_style.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

// With 45 games the cards come in three turns: 20, 20 and then 5.
constexpr std::size_t LIBRARY_CARDS_PER_TURN = 20;

QString qt_text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// The manager and the texts are kept as references, so both must outlive the panel. The title,
// hint and button get their words from retranslate(), not here.
LibraryPanel::LibraryPanel(QWidget* window, DownloadManager& manager, const WindowTexts& texts, Host host)
    : QFrame(window), manager_(manager), texts_(texts), host_(std::move(host))
{
    style_panel(this, "#081117", "#1f2b33");
    library_title_label = make_label(this, "#121a21", "#effcff", ui_font(11, FontStyle::bold),
                                     Qt::AlignLeft | Qt::AlignVCenter);
    library_title_label->setContentsMargins(10, 8, 10, 8);
    library_hint_label = make_label(this, "#081117", "#89c7d4", ui_font(9), Qt::AlignLeft | Qt::AlignVCenter);
    library_hint_label->setWordWrap(true);
    library_hint_label->setContentsMargins(10, 8, 10, 8);
    library_canvas = new QScrollArea(this);
    library_canvas->setFrameShape(QFrame::NoFrame);
    library_canvas->setFocusPolicy(Qt::NoFocus);  // the cards take the focus, not the list
    library_canvas->setWidgetResizable(true);
    library_canvas->setStyleSheet(
        QStringLiteral("QScrollArea { background: #081117; }"
                       "QScrollBar:vertical { background: #081117; width: 11px; border: none; }"
                       "QScrollBar::handle:vertical { background: #18d8ef; } "
                       "QScrollBar::handle:vertical:hover { background: #69f6ff; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    // Made without a parent because setWidget() takes ownership of it. Its layout is added by the
    // first listing that is shown.
    library_items_frame = new QWidget;
    paint_background(library_items_frame, "#081117");
    library_canvas->setWidget(library_items_frame);
    auto* library_layout = new QVBoxLayout(this);
    library_layout->setContentsMargins(1, 1, 1, 1);
    library_layout->setSpacing(0);
    library_layout->addWidget(library_title_label);
    library_layout->addWidget(library_hint_label);
    update_button = new RoundedButton(
        this, QString(), [this] { _check_for_updates(); }, panel_button_style(hex("#081117")));
    // Stays hidden until a listing with at least one game arrives.
    update_button->hide();
    auto* update_row = new QHBoxLayout;
    update_row->setContentsMargins(10, 0, 10, 8);
    update_row->addWidget(update_button);
    update_row->addStretch(1);
    library_layout->addLayout(update_row);
    auto* list_holder = new QVBoxLayout;
    list_holder->setContentsMargins(10, 0, 10, 10);
    list_holder->addWidget(library_canvas);
    // The stretch of 1 gives the list all the spare height; title, hint and button row keep their
    // own.
    library_layout->addLayout(list_holder, 1);
}

// Defined here, where BackgroundJobs is a complete type: the header only declares it, and
// unique_ptr can't delete an incomplete type.
LibraryPanel::~LibraryPanel() = default;

// Runs the engine's check in the background, then reports the result and refreshes the cards.
// checking_updates is held from the click until the answer arrives, so further clicks in between
// do nothing.
void LibraryPanel::_check_for_updates()
{
    if (checking_updates) {
        return;
    }
    checking_updates = true;
    host_.say(texts_.t("checkingForUpdates"), std::nullopt);
    // Shared by the job, which fills them, and the answer, which reads them; the shared pointers
    // keep both alive after this method has returned.
    auto check = std::make_shared<UpdateCheck>();
    auto error = std::make_shared<std::string>();
    // The job captures this pointer instead of the panel, so it touches none of the panel's
    // members while it runs in the background.
    DownloadManager* engine = &manager_;
    if (!update_jobs_) {
        update_jobs_ = std::make_unique<BackgroundJobs>();
    }
    update_jobs_->run(
        [engine, check, error] {
            try {
                *check = engine->check_for_updates();
            } catch (const std::exception& failure) {
                *error = failure.what();
            }
        },
        [this, check, error] {
            checking_updates = false;
            // After a failure pending_updates keeps what the previous check found, and the cards
            // are not listed again.
            if (!error->empty()) {
                host_.say(QString::fromStdString(*error), std::nullopt);
                return;
            }
            // Replaces the earlier result instead of adding to it. It has to be set before the
            // refresh below, since the rebuilt cards take their update counts from it.
            pending_updates = check->game_of_queued;
            host_.say(check->queued.empty()
                          ? texts_.t("noUpdates")
                          : qt_text(fill_placeholder(texts_.t("updatesQueued").toStdString(), "count",
                                                     std::to_string(check->queued.size()))),
                      std::nullopt);
            _refresh_game_library();
        });
}

// The hint depends on the entries now held, so before the first listing it is the one for an empty
// library. The label for the empty list exists only after a listing without games, hence the null
// check.
void LibraryPanel::retranslate()
{
    update_button->set_text(texts_.t("checkForUpdates"));
    library_title_label->setText(texts_.t("libraryTitle"));
    library_hint_label->setText(game_library_items.empty() ? texts_.t("libraryEmptyHint")
                                                           : texts_.t("libraryCustomHint"));
    if (library_empty_label != nullptr) {
        library_empty_label->setText(texts_.t("noGamesYet"));
    }
}

QString LibraryPanel::_default_choose_folder(const QString& title, const QString& start)
{
    // Qt's own dialog, which can make a new folder on any platform.
    return QFileDialog::getExistingDirectory(window(), title, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

// Blocks until the user closes the box. Plain text is set because a message box otherwise guesses
// the format and could read markup into the sentence.
void LibraryPanel::_default_error_box(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, APP_TITLE, text, QMessageBox::Ok, window());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Creates the worker on first use and then returns the same one, so moves and listings share a
// single queue.
LibraryWorker& LibraryPanel::_library_worker()
{
    if (library_worker == nullptr) {
        library_worker = new LibraryWorker(this);
    }
    return *library_worker;
}

// Raising the token first makes the answer of a running listing stale: if listing 3 is under way,
// this makes the token 4, answer 3 is dropped and a new listing runs with 4. Several refreshes
// during one job end in a single listing, because they set the same flag.
void LibraryPanel::_refresh_game_library()
{
    output_root_path = manager_.get_public_output_root();
    ++library_listing_token;
    library_listing_wanted = true;
    _run_next_library_job();
}

// Starts at most one job. When a move and a listing both wait, the move goes first and
// library_listing_wanted stays set, so the listing still follows.
void LibraryPanel::_run_next_library_job()
{
    LibraryWorker& worker = _library_worker();
    if (worker.busy()) {
        return;  // runs when the job in progress has answered
    }
    if (library_move_pending) {
        library_move_pending = false;
        _start_game_move();
        return;
    }
    if (!library_listing_wanted) {
        return;
    }
    // Cleared before the job starts, so a refresh that comes during the listing sets it again and
    // gets a listing of its own.
    library_listing_wanted = false;
    const std::uint64_t token = library_listing_token;
    // The optional tells a failed listing (no value) from a library without games (an empty
    // vector); only the second may clear the cards.
    auto entries = std::make_shared<std::optional<std::vector<GameEntry>>>();
    DownloadManager* engine = &manager_;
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
            // Needed after a dropped or failed answer too: requests made while the worker was busy
            // returned early, and this call is what picks them up.
            _run_next_library_job();
        });
}

// Replaces all cards at once but builds the new ones in batches. Until the last batch is done,
// library_cards is shorter than game_library_items, with matching indexes for the part already
// built.
void LibraryPanel::_show_game_library(std::vector<GameEntry> entries)
{
    game_library_items = std::move(entries);
    if (!pending_updates.empty()) {
        // An update that completed is no longer counted; one that failed, was cancelled or left
        // the queue still waits.
        for (const nlohmann::ordered_json& item : manager_.queue_snapshot()) {
            // An item without a state doesn't count as completed, and erasing an id that isn't
            // pending changes nothing.
            if (item.value("state", std::string()) == "completed") {
                pending_updates.erase(item.value("id", std::string()));
            }
        }
    }
    // Batches still waiting on a timer carry the older number and stop when they see this one.
    const std::uint64_t generation = ++library_build_generation;
    if (library_items_frame->layout() == nullptr) {
        auto* list = new QVBoxLayout(library_items_frame);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(8);
        library_items_frame->setMinimumWidth(80);  // cards never narrower than 80 pixels
    }
    auto* list = static_cast<QVBoxLayout*>(library_items_frame->layout());
    // takeAt() only detaches the entry, so the widget and its layout item are both deleted here.
    // The stretch at the end has no widget, and deleting its null pointer does nothing.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The loop has just deleted these cards and the empty label, so both kinds of pointer are
    // dropped before other code can follow them.
    library_cards.clear();
    library_empty_label = nullptr;
    // Added before the cards, which are then inserted at their own index in front of it. It stays
    // last and pushes them to the top.
    list->addStretch(1);

    update_button->setVisible(!game_library_items.empty());
    if (game_library_items.empty()) {
        library_hint_label->setText(texts_.t("libraryEmptyHint"));
        library_empty_label = new QLabel(texts_.t("noGamesYet"), library_items_frame);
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
    library_hint_label->setText(texts_.t("libraryCustomHint"));
    _build_more_game_cards(generation);
}

// Continues where the last batch stopped, using the number of cards built so far as the next
// index. For 45 games the end is 20, then 40, then 45.
void LibraryPanel::_build_more_game_cards(std::uint64_t generation)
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
        // Passing the panel as context cancels the call if the panel is destroyed first.
        QTimer::singleShot(0, this, [this, generation] { _build_more_game_cards(generation); });
        return;
    }
    // Reached only by the last batch, so the window is told once per finished rebuild, when all
    // the cards exist.
    host_.cards_changed();
    ++library_rebuilds;
}

// Builds one card and appends it to library_cards, which is what moves _build_more_game_cards()
// forward. The caller puts the card into the layout.
GameCard* LibraryPanel::_build_game_library_item(const GameEntry& entry)
{
    // A negative number of items is shown as 0.
    const std::int64_t items = std::max<std::int64_t>(0, entry.items);
    const QString count = qt_text(
        fill_placeholder(texts_.t(plural_key("itemsCount", texts_.current_language, items)).toStdString(),
                         "count", std::to_string(items)));
    QString counts = count;
    // pending_updates maps item to game, so a game's updates are found by counting values. With a
    // and b belonging to game g1 and c to g2, the card of g1 shows 2.
    const auto updates = static_cast<std::size_t>(
        std::count_if(pending_updates.begin(), pending_updates.end(),
                      [&entry](const auto& pending) { return pending.second == entry.game_key; }));
    if (updates > 0) {
        counts += QStringLiteral(", ") + qt_text(fill_placeholder(texts_.t("gameUpdates").toStdString(),
                                                                  "count", std::to_string(updates)));
    }
    // The card shows the game's own folder, or its root when no folder is known. Both callbacks
    // hold a copy of the entry, so they don't depend on game_library_items, which a later listing
    // replaces.
    auto* card = new GameCard(
        library_items_frame, qt_text(entry.app_name),
        qt_text(!entry.game_folder_path.empty() ? entry.game_folder_path : entry.root_path),
        texts_.t("changeGameDownloadPath") + QStringLiteral(" (") + counts + QStringLiteral(")"),
        [this, entry] { _open_game_folder_entry(entry); },
        // Later, from the event loop: the chooser is modal, and the cards may be rebuilt meanwhile.
        [this, entry] { QTimer::singleShot(0, this, [this, entry] { _choose_game_output_root(entry); }); });
    // A card built while its game is moving starts out busy; _mark_moving_cards() reaches only
    // cards that already exist.
    card->set_busy(library_moving_key && *library_moving_key == entry.game_key);
    library_cards.push_back(card);
    return card;
}

// Tries the game's folder first and the root only when that folder is not found. A different
// failure ends the attempt at once, since the root would meet the same trouble.
void LibraryPanel::_open_game_folder_entry(const GameEntry& entry)
{
    const std::string target = !entry.game_folder_path.empty() ? entry.game_folder_path : entry.root_path;
    try {
        manager_.open_path_in_explorer(path_from_utf8(target));
        if (!host_.session_shown()) {
            host_.say(texts_.t("openSelectedGameDone"), qt_text(entry.app_name));
        }
        return;
    } catch (const NotFoundError&) {
        // Gone: the game's root instead, below.
    } catch (const std::exception&) {
        host_.opening_failed(qt_text(target));  // no file manager to start
        return;
    }
    try {
        manager_.open_path_in_explorer(path_from_utf8(entry.root_path));
        host_.say(texts_.t("openSelectedGameDone"), qt_text(entry.app_name));
    } catch (const NotFoundError&) {
        host_.say(texts_.t("gameFolderMissing"), std::nullopt);
        // Neither place exists any more, so the entry is out of date and the games are listed
        // again.
        _refresh_game_library();
    } catch (const std::exception&) {
        host_.opening_failed(qt_text(entry.root_path));
    }
}

// Records the move in the library_move members and leaves the start to _run_next_library_job(),
// because a listing may be using the worker.
void LibraryPanel::_choose_game_output_root(const GameEntry& entry)
{
    if (library_moving_key) {
        host_.say(texts_.t("gameMoveBusy"), std::nullopt);
        return;
    }
    // The chooser opens at the game's present root, or at the general output root if the entry has
    // none.
    const QString start = !entry.root_path.empty() ? qt_text(entry.root_path) : qt_path(output_root_path);
    const QString chosen = library_folder_chooser
                               ? library_folder_chooser(texts_.t("chooseGameDownloadPath"), start)
                               : _default_choose_folder(texts_.t("chooseGameDownloadPath"), start);
    // The key is tested again because the chooser runs its own event loop, in which another move
    // may have begun.
    if (chosen.isEmpty() || library_moving_key) {
        return;
    }
    // From here until _on_game_moved() the key blocks a second move, which would overwrite the
    // entry and target stored below.
    library_moving_key = entry.game_key;
    library_move_entry = entry;
    library_move_target = path_from_qt(chosen);
    // Must be read before the moving sentence is said, or that sentence would be what gets put
    // back later.
    library_status_before_move = host_.status();
    _mark_moving_cards();
    host_.say(texts_.t("gameFolderMoving"), std::nullopt);
    library_move_pending = true;
    _run_next_library_job();
}

// Sets or clears the busy state on the cards that exist, and with no key set it clears them all.
// Both bounds are needed because a rebuild may be only partly done.
void LibraryPanel::_mark_moving_cards()
{
    for (std::size_t i = 0; i < library_cards.size() && i < game_library_items.size(); ++i) {
        library_cards[i]->set_busy(library_moving_key &&
                                   *library_moving_key == game_library_items[i].game_key);
    }
}

void LibraryPanel::_start_game_move()
{
    struct Outcome {
        std::optional<GameEntry> entry;
        bool failed = false;
    };
    auto outcome = std::make_shared<Outcome>();
    DownloadManager* engine = &manager_;
    // Entry and target are copied into the job, so it reads no panel members while it runs. An
    // exception becomes the failed flag, which the answer hands on as an empty optional.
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

// Ends a move in either case. The key is reset first, so marking the cards afterwards frees the
// busy one and a new move can be chosen.
void LibraryPanel::_on_game_moved(const std::optional<GameEntry>& moved)
{
    library_moving_key.reset();
    if (!moved) {
        // The panel stays as it was, and so does the status line.
        _mark_moving_cards();
        host_.say(library_status_before_move, std::nullopt);
        if (library_error_box) {
            library_error_box(texts_.t("downloadPathError"));
        } else {
            _default_error_box(texts_.t("downloadPathError"));
        }
        // A listing asked for during the move is still waiting and is started here; after a
        // success the refresh below does that.
        _run_next_library_job();
        return;
    }
    _mark_moving_cards();
    _refresh_game_library();
    // While a download is shown, the status line gets back its sentence from before the move
    // instead of the library's success message.
    if (!host_.session_shown()) {
        host_.say(texts_.t("gameDownloadPathUpdated"), qt_text(moved->app_name));
    } else {
        host_.say(library_status_before_move, std::nullopt);
    }
}

}  // namespace bkf::ui
