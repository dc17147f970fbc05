/*
 * Shows the download queue as a list with buttons and keeps it in step with the manager by
 * polling. Each poll turns the manager's queue snapshot into rows, hands them to the model,
 * compares what was shown before with what is shown now and signals the differences; its last step
 * arms the next poll. Remove, move and clear do not touch the rows themselves: they hand a change
 * of the queue to a worker, and the poll that follows shows the result. Cancelling is only
 * signalled from here.
 */
#include "panels/queue_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/background_jobs.h"
#include "app/window_constants.h"
#include "engine/download_manager.h"
#include "engine/download_session.h"
#include "i18n/text_placeholders.h"
#include "panels/snapshot_fields.h"
#include "panels/window_texts.h"
#include "widgets/panel_style.h"
#include "widgets/queue_row_delegate.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

constexpr const char* PANEL_BG = "#081117";

QString qt_text(const nlohmann::ordered_json& object, const char* key)
{
    return member_text(object, key);
}

// The three states in which a run has ended. Any other state, an unknown one included, counts as
// work in has_work.
bool is_finished_row(const QString& state)
{
    return state == QLatin1String("completed") || state == QLatin1String("failed") ||
           state == QLatin1String("cancelled");
}

}  // namespace

QueuePanel::QueuePanel(QWidget* window, DownloadManager& manager, const WindowTexts& texts)
    : QFrame(window), manager_(manager), texts_(texts), jobs_(std::make_unique<BackgroundJobs>())
{
    style_panel(this, PANEL_BG, "#1f2b33");
    title_label = make_label(this, "#121a21", "#effcff", ui_font(11, FontStyle::bold),
                             Qt::AlignLeading | Qt::AlignVCenter);
    title_label->setContentsMargins(10, 6, 10, 6);
    note_label = make_label(this, "#121a21", "#89c7d4", ui_font(9), Qt::AlignLeading | Qt::AlignVCenter);
    note_label->setContentsMargins(4, 6, 4, 6);
    note_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // cut, never widening the panel
    position_label = make_label(this, "#121a21", "#18e4f8", ui_font(10, FontStyle::bold),
                                Qt::AlignTrailing | Qt::AlignVCenter);
    position_label->setContentsMargins(10, 6, 10, 6);

    // Created before the delegate, which takes a reference to it.
    model = new QueueModel(this);
    delegate = new QueueRowDelegate(*model, texts_, this);
    list = new QListView(this);
    list->setModel(model);
    list->setItemDelegate(delegate);
    list->setUniformItemSizes(true);  // every row is as high as the first: no measuring of hundreds
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setStyleSheet(
        QStringLiteral("QListView { background: #081117; border: none; outline: none; }"
                       "QScrollBar:vertical { background: #081117; width: 11px; border: none; }"
                       "QScrollBar::handle:vertical { background: #18d8ef; } "
                       "QScrollBar::handle:vertical:hover { background: #69f6ff; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    // The list has the keyboard focus when a row is chosen, so its key presses are caught here and
    // reach eventFilter.
    list->installEventFilter(this);
    // The selection model belongs to the model set above: connecting before setModel would listen
    // to the wrong one, or to none.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { _update_buttons(); });

    const RoundedButtonStyle style = panel_button_style(hex(PANEL_BG));
    cancel_button = new RoundedButton(
        this, QString(),
        [this] {
            // Empty when no row runs, and also when the running row has no session id, so there
            // would be nothing to name in the signal.
            if (!running_job_.isEmpty()) {
                emit cancel_asked(running_job_);
            }
        },
        style);
    remove_button = new RoundedButton(
        this, QString(), [this] { _remove_chosen(); }, style);
    front_button = new RoundedButton(
        this, QString(), [this] { _move_chosen_to_front(); }, style);
    clear_button = new RoundedButton(
        this, QString(), [this] { _clear_finished(); }, style);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addWidget(title_label);
    // The note takes the spare width of the header, so the title and the position keep their own
    // size.
    header->addWidget(note_label, 1);
    header->addWidget(position_label);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 6, 8, 8);
    buttons->setSpacing(8);
    for (RoundedButton* button : {cancel_button, remove_button, front_button, clear_button}) {
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);

    // Single shot: a poll arms the timer again when it is done, so a slow poll delays the next one
    // instead of piling up timeouts.
    poll_after.setSingleShot(true);
    connect(&poll_after, &QTimer::timeout, this, &QueuePanel::_poll_queue);
    retranslate();
    _update_buttons();
}

// Defined here because the header only declares BackgroundJobs, and the unique_ptr needs the
// complete type to delete it.
QueuePanel::~QueuePanel() = default;

void QueuePanel::start()
{
    // Zero delay: the first poll runs from the event loop, not inside this call.
    poll_after.start(0);
}

void QueuePanel::stop()
{
    poll_after.stop();
}

void QueuePanel::retranslate()
{
    // Arabic reads from the right: the rows, the header and the buttons are mirrored.
    setLayoutDirection(texts_.current_language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    title_label->setText(texts_.t("queueTitle"));
    cancel_button->set_text(texts_.t("cancel"));
    remove_button->set_text(texts_.t("queueRemove"));
    front_button->set_text(texts_.t("queueMoveToFront"));
    clear_button->set_text(texts_.t("queueClearFinished"));
    position_label->setText(position_text());
    // The delegate paints with the window's texts and the model has not changed, so nothing else
    // would make the rows repaint in the new language.
    list->viewport()->update();
}

// Starts each row from the queue entry's own fields, then lays over them what the session of a
// running or finished item says. A waiting row keeps the entry's fields alone.
std::vector<QueueRow> QueuePanel::_rows_of(const nlohmann::ordered_json& queue)
{
    std::vector<QueueRow> rows;
    rows.reserve(queue.size());
    for (const auto& item : queue) {
        QueueRow row;
        row.id = item.value("id", std::string());
        // An entry without a session gives an empty string, which keeps the row out of both
        // lookups below.
        row.job_id = item.value("jobId", std::string());
        row.title = qt_text(item, "title");
        row.game = qt_text(item, "game");
        row.app_id = qt_text(item, "appId");
        row.bytes = item.value("bytes", std::uint64_t{0});
        row.state = qt_text(item, "state");
        const bool finished = is_finished_row(row.state);
        // A finished run that was remembered is not asked for again, so a long list of finished
        // items costs no session reads. Without a remembered title, the entry's own title and game
        // stay.
        if (finished && !row.job_id.empty()) {
            if (const auto known = finished_runs_.find(row.job_id); known != finished_runs_.end()) {
                row.access = known->second.access;
                if (!known->second.title.isEmpty()) {
                    row.title = known->second.title;
                    row.game = known->second.game;
                }
                rows.push_back(std::move(row));
                continue;
            }
        }
        // Running sessions are read at every poll because their progress moves; finished ones only
        // until they are remembered below.
        if (!row.job_id.empty() && (finished || row.state == QLatin1String("running"))) {
            const std::optional<nlohmann::ordered_json> snapshot = manager_.get_session(row.job_id);
            if (snapshot) {
                const nlohmann::ordered_json about = member_object(*snapshot, "item");
                if (!qt_text(about, "title").isEmpty()) {
                    row.title = qt_text(about, "title");
                }
                if (!qt_text(about, "appName").isEmpty()) {
                    row.game = qt_text(about, "appName");
                }
                // In any other mode the percentage stays empty, which the model keeps distinct
                // from 0.
                if (member_text(*snapshot, "progressMode") == QLatin1String("determinate")) {
                    row.percent = member_number(*snapshot, "progressPercent");
                }
                const QString access = access_status_of(*snapshot);
                // A check still under way is no result, so the access stays empty instead of
                // showing it.
                if (finished && access != QLatin1String("checking")) {
                    row.access = access;
                }
                // The queue's state and the session's are read one after the other and may differ
                // for a moment. A run is remembered only when both say it ended; otherwise the
                // next poll reads the session again. The row is copied here, before it is moved
                // into the result.
                if (finished && is_final_state(member_text(*snapshot, "state"))) {
                    finished_runs_[row.job_id] = row;
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Takes the old values first, since set_rows overwrites the rows they come from, then updates the
// model, the labels and the buttons, and signals what differs.
void QueuePanel::_poll_queue()
{
    ++polls_done;
    const bool had_rows = has_rows();
    const int count_before = model->rowCount();
    std::size_t finished_before = 0;
    for (const QueueRow& row : model->rows()) {
        finished_before += is_finished_row(row.state) ? 1 : 0;
    }
    // The id is copied, not the pointer: the row it points to may be gone after set_rows.
    const std::string current_id = [this] {
        const QueueRow* chosen = model->row(list->currentIndex().row());
        return chosen != nullptr ? chosen->id : std::string();
    }();

    model->set_rows(_rows_of(manager_.queue_snapshot()));

    // The current row follows its item through a change of the entries.
    if (!current_id.empty()) {
        // A reset leaves the list without a current row, and the item may have moved: chosen at
        // row 5 and now at row 0, it is chosen again at 0. If it has left the queue, the index is
        // -1 and the buttons fall back to the running row.
        const int now = model->index_of(current_id);
        if (now >= 0 && list->currentIndex().row() != now) {
            list->setCurrentIndex(model->index(now));
        }
    }
    std::size_t finished_now = 0;
    for (const QueueRow& row : model->rows()) {
        finished_now += is_finished_row(row.state) ? 1 : 0;
    }
    const std::optional<int> running = model->running_row();
    const QString job = running ? QString::fromStdString(model->row(*running)->job_id) : QString();
    if (job != running_job_) {
        // Stored before the signal, and before _update_buttons below, which shows or hides the
        // cancel button by it.
        running_job_ = job;
        emit running_changed(job);
    }
    position_label->setText(position_text());
    _update_buttons();
    if (manager_.take_queue_write_error()) {
        set_note(texts_.t("queueNotSaved"));  // said once; the queue carries on
    }
    // Compares counts, so two items that end between polls, say from 3 finished to 5, give one
    // signal.
    if (finished_now > finished_before) {
        emit item_finished();
    }
    if (had_rows != has_rows() || count_before != model->rowCount()) {
        emit rows_changed();
    }
    poll_after.start(UI_POLL_MS);
}

void QueuePanel::set_note(const QString& note)
{
    note_label->setText(note);
    note_label->setToolTip(note);
}

// Rows count from 0 and people from 1: the running row 4 in a model of 12 fills in 5 and 12.
// Finished rows still listed are part of the total.
QString QueuePanel::position_text() const
{
    const std::optional<int> running = model->running_row();
    if (!running) {
        return {};
    }
    std::string text =
        fill_placeholder(texts_.t("queuePosition").toStdString(), "current", std::to_string(*running + 1));
    text = fill_placeholder(text, "total", std::to_string(model->rowCount()));
    return QString::fromStdString(text);
}

bool QueuePanel::has_work() const
{
    const auto& rows = model->rows();
    return std::any_of(rows.begin(), rows.end(),
                       [](const QueueRow& row) { return !is_finished_row(row.state); });
}

// The pointer leads into the model's rows, so use it at once and copy what must outlive the next
// poll.
const QueueRow* QueuePanel::_chosen_row() const
{
    if (const QueueRow* current = model->row(list->currentIndex().row())) {
        return current;
    }
    const std::optional<int> running = model->running_row();
    return running ? model->row(*running) : nullptr;
}

void QueuePanel::_update_buttons()
{
    const QueueRow* chosen = _chosen_row();
    const bool waiting = chosen != nullptr && chosen->state == QLatin1String("waiting");
    // Cancel follows the running session, whichever row is chosen; the next two buttons follow the
    // chosen row.
    cancel_button->setVisible(!running_job_.isEmpty());
    remove_button->setVisible(chosen != nullptr && chosen->state != QLatin1String("running"));
    front_button->setVisible(waiting);
    bool any_finished = false;
    for (const QueueRow& row : model->rows()) {
        any_finished = any_finished || is_finished_row(row.state);
    }
    clear_button->setVisible(any_finished);
}

// Delete is consumed even when _remove_chosen finds nothing it may remove, so the list does not
// handle it as well.
bool QueuePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        _remove_chosen();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// The first function is the work for the worker; the second touches the timer and widgets, so it
// belongs on the window thread.
void QueuePanel::_change_later(std::function<void()> change)
{
    jobs_->run(
        [change = std::move(change)] {
            try {
                change();
            } catch (const std::exception&) {
                // The queue's file could not be written: the queue stays as it was, as shown.
            }
        },
        [this] {
            // The poll arms the timer itself, so the waiting one is dropped and the next poll
            // comes a full interval later.
            poll_after.stop();
            _poll_queue();
        });
}

void QueuePanel::_remove_chosen()
{
    const QueueRow* chosen = _chosen_row();
    // Checked again here because the Delete key gets this far even while the remove button is
    // hidden, and _chosen_row may have fallen back to the running item.
    if (chosen == nullptr || chosen->state == QLatin1String("running")) {
        return;
    }
    // The worker gets the manager's address and a copy of the id, never the panel or the row,
    // which a poll may replace before the change runs.
    DownloadManager* manager = &manager_;
    _change_later([manager, id = chosen->id] { manager->remove_from_queue(id); });
}

void QueuePanel::_move_chosen_to_front()
{
    const QueueRow* chosen = _chosen_row();
    // Only a waiting entry has a place to gain; this is the same condition that shows the button.
    if (chosen == nullptr || chosen->state != QLatin1String("waiting")) {
        return;
    }
    DownloadManager* manager = &manager_;
    _change_later([manager, id = chosen->id] { manager->move_to_front_of_queue(id); });
}

void QueuePanel::_clear_finished()
{
    DownloadManager* manager = &manager_;
    _change_later([manager] { manager->clear_finished_from_queue(); });
}

}  // namespace bkf::ui
