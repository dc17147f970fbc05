/*
 * Shows one download at a time by copying fields of a JSON snapshot into labels, a progress line
 * and a row of buttons. A snapshot passes through show_snapshot, which sets the status, then the
 * summary, then the progress; each change of the two text lines ends in a new fit of their fonts.
 * The tone, the summary and the queue place are kept beside the widgets, so a language switch or a
 * move in the queue can redraw without a new snapshot. Button presses leave as signals, and the
 * panel starts no action itself.
 */
#include "panels/download_panel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <algorithm>
#include <array>

#include "app/window_constants.h"
#include "engine/download_session.h"
#include "i18n/text_placeholders.h"
#include "panels/snapshot_fields.h"
#include "panels/window_texts.h"
#include "text/path_text.h"
#include "widgets/fit_text.h"
#include "widgets/game_card.h"
#include "widgets/panel_style.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

// The sizes the status and summary lines may take, largest first.
constexpr std::array<int, 4> STATUS_POINTS{11, 10, 9, 8};
constexpr std::array<int, 3> SUMMARY_POINTS{10, 9, 8};

// Passes the length explicitly because a string_view need not end in a null character.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QString SUMMARY_SEPARATOR = QStringLiteral("   |   ");

RoundedButtonStyle action_style()
{
    RoundedButtonStyle style;
    style.font = ui_font(12);
    style.height = 44;
    style.canvas_bg = hex("#0b0e13");
    return style;
}

}  // namespace

// The texts are held by reference and must outlive the panel. Only the three buttons get a layout
// here, inside action_row; the other widgets are left for the window to place.
DownloadPanel::DownloadPanel(QWidget* window, const WindowTexts& texts) : QObject(window), texts_(texts)
{
    progress = new ProgressLine(window, hex("#0b0e13"));
    progress_text_label = make_label(window, "#0b0e13", "#18e4f8", ui_font(9, FontStyle::bold),
                                     Qt::AlignRight | Qt::AlignVCenter);
    status_label = make_label(window, "#0b0e13", "#effcff", ui_font(11, FontStyle::bold), Qt::AlignCenter);
    status_label->setWordWrap(true);
    summary_label = make_label(window, "#0b0e13", "#c6edf4", ui_font(10), Qt::AlignCenter);
    summary_label->setWordWrap(true);
    output_place_label = make_label(window, "#0b0e13", "#89c7d4", ui_font(9), Qt::AlignCenter);
    output_place_label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the path can be copied

    action_row = make_frame(window, "#0b0e13");
    auto* action_layout = new QHBoxLayout(action_row);
    action_layout->setContentsMargins(0, 0, 0, 0);
    action_layout->setSpacing(10);
    open_workshop_button = new RoundedButton(
        action_row, texts_.t("openWorkshop"), [this] { emit open_workshop_asked(); }, action_style());
    open_folder_button = new RoundedButton(
        action_row, texts_.t("openFolder"), [this] { emit open_folder_asked(); }, action_style());
    steam_retry_button = new RoundedButton(
        action_row, texts_.t("steamRetryButton"), [this] { emit retry_asked(); }, action_style());
    action_layout->addWidget(open_workshop_button);
    action_layout->addWidget(open_folder_button);
    action_layout->addWidget(steam_retry_button);
    // The folder and retry buttons start hidden and appear only through _update_action_buttons.
    open_folder_button->hide();
    steam_retry_button->hide();
}

// The status has no stored copy, so its sentence is read back from the label. The current tone is
// passed along because _set_status would otherwise fall back to normal and a failure would lose
// its colour.
void DownloadPanel::retranslate()
{
    open_workshop_button->set_text(texts_.t("openWorkshop"));
    open_folder_button->set_text(texts_.t("openFolder"));
    steam_retry_button->set_text(texts_.t("steamRetryButton"));
    // A sentence of the window's own (or the engine's) in the new language.
    _set_status(texts_.in_current_language(status_label->text()), status_tone);
    _set_summary(texts_.in_current_language(summary_text));
}

// The tone is stored on each call, so a call without one also ends an earlier failure colour.
void DownloadPanel::_set_status(const QString& text, StatusTone tone)
{
    status_label->setText(text);
    status_tone = tone;
    QPalette palette = status_label->palette();
    const QColor colour = tone == StatusTone::failure ? FAILURE_TEXT : STATUS_TEXT;
    if (palette.color(QPalette::WindowText) != colour) {
        palette.setColor(QPalette::WindowText, colour);
        status_label->setPalette(palette);
    }
    // Comes after setText, since the size that fits depends on the new text.
    _fit_text_lines();
}

// Fits both lines whichever one changed, so either setter can call it. The result holds for the
// present texts and label sizes; a change of either calls for another run.
void DownloadPanel::_fit_text_lines()
{
    fit_label_font(*status_label, STATUS_POINTS, FontStyle::bold);
    fit_label_font(*summary_label, SUMMARY_POINTS, FontStyle::normal);
}

void DownloadPanel::_set_summary(const QString& text)
{
    summary_text = text;
    summary_label->setText(text);
    _fit_text_lines();
}

// Leaves queue_place alone. With the label empty, set_queue_place only remembers a new place and
// does not show a tail with no progress before it.
void DownloadPanel::clear_progress()
{
    progress->reset();
    progress_text_label->clear();
}

// Joins labelled parts, as in "Game: X   |   Title: Y   |   Access: Z" with English labels. Empty
// fields are left out, but the access part is always added, so the result is never empty.
QString DownloadPanel::_metadata_summary(const nlohmann::ordered_json& snapshot) const
{
    const nlohmann::ordered_json item = member_object(snapshot, "item");
    QStringList parts;
    const auto add = [&](std::string_view label, const QString& value) {
        parts.append(texts_.t(label) + QStringLiteral(": ") + value);
    };
    if (const QString app_name = member_text(item, "appName"); !app_name.isEmpty()) {
        add("gameLabel", app_name);
    }
    if (const QString title = member_text(item, "title"); !title.isEmpty()) {
        add("titleLabel", title);
    }
    // A size of "0 KB" is left out just like an empty one.
    if (const QString size = member_text(item, "fileSizeText");
        !size.isEmpty() && size != QLatin1String("0 KB")) {
        add("sizeLabel", size);
    }
    add("accessLabel", access_status_name(snapshot, texts_));
    return parts.join(SUMMARY_SEPARATOR);
}

// Swaps the tail of the text already shown, without waiting for a snapshot. With "42.0% · 3 of 41"
// shown and "4 of 41" given, the old tail is cut to leave "42.0%", and the label becomes "42.0% ·
// 4 of 41". An empty place leaves just "42.0%".
void DownloadPanel::set_queue_place(const QString& place)
{
    if (place == queue_place) {
        return;
    }
    const QString shown = progress_text_label->text();
    const QString old_tail = QStringLiteral(" \u00b7 ") + queue_place;
    // Worked out before queue_place is overwritten, because the old place is what identifies the
    // tail. The endsWith check leaves a text without that tail whole.
    const QString bare =
        !queue_place.isEmpty() && shown.endsWith(old_tail) ? shown.chopped(old_tail.size()) : shown;
    queue_place = place;
    if (!bare.isEmpty()) {
        progress_text_label->setText(with_place(bare));
    }
}

QString DownloadPanel::with_place(const QString& progress_text) const
{
    return queue_place.isEmpty() ? progress_text : progress_text + QStringLiteral(" \u00b7 ") + queue_place;
}

// Every progress text written here goes through with_place, which is what lets set_queue_place
// find and replace the tail later.
void DownloadPanel::show_snapshot(const nlohmann::ordered_json& snapshot)
{
    const QString state = member_text(snapshot, "state");
    // The engine's sentences are in the language current when it made them: shown in today's.
    const QString phase_message = texts_.in_current_language(member_text(snapshot, "phaseMessage"));
    // A snapshot without a message shows the waiting text; the failure colour depends on the state
    // alone, not on the message.
    _set_status(phase_message.isEmpty() ? texts_.t("waitingStatus") : phase_message,
                state == qs(STATE_FAILED) ? StatusTone::failure : StatusTone::normal);
    _set_summary(_metadata_summary(snapshot));

    const double percent = member_number(snapshot, "progressPercent");
    // Progress stays visible for an inactive download too, if it got past zero or has a folder.
    // One that stopped at 40 percent still shows how far it came, while one that never began shows
    // nothing.
    if (is_active_state(state) || percent > 0 || has_download_folder(snapshot)) {
        if (member_text(snapshot, "progressMode") == qs(PROGRESS_DETERMINATE)) {
            progress->set_progress(percent);
            // One decimal is kept, so 41.666 reads "41.7%". QString::number ignores the user's
            // locale, so the separator is a point in each language.
            progress_text_label->setText(with_place(QString::number(percent, 'f', 1) + QLatin1Char('%')));
        } else {
            progress->start_indeterminate();
            progress_text_label->setText(with_place(texts_.t("workingStatus")));
        }
    } else {
        clear_progress();
    }
}

// The Workshop button shows in all cases; the two flags are applied as given, and keeping them
// from both being true is the caller's part.
void DownloadPanel::_update_action_buttons(bool open_folder, bool retry)
{
    // The row's layout packs the shown buttons side by side, 10 pixels apart, each stretching.
    open_workshop_button->show();
    open_folder_button->setVisible(open_folder);
    steam_retry_button->setVisible(retry);
}

// Builds the sentence afresh from the path rather than from the label, so a text already shortened
// is never shortened again. It is cut for the label's present width and has to be run again when
// that changes.
void DownloadPanel::_update_output_place(const std::filesystem::path& output_root)
{
    const QString text = QString::fromStdString(
        fill_placeholder(texts_.t("downloadsGoTo").toStdString(), "path", path_to_utf8(output_root)));
    output_place_label->setToolTip(plain_tool_tip(text));
    // Keeps 8 pixels free: a label 300 wide gives the text 292. At 8 pixels or less, as before the
    // label is laid out, nothing is left to cut to and the full text is set.
    const int width = output_place_label->width() - 8;
    output_place_label->setText(
        width > 0 ? output_place_label->fontMetrics().elidedText(text, Qt::ElideMiddle, width) : text);
}

}  // namespace bkf::ui
