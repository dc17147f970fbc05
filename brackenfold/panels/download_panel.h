// The download panel: the status line (the phase of a download, or what the window has to say),
// the item's summary line, the progress line with its percentage, the line that says where
// downloads go while none is shown, and the row of buttons for the item. The window places its
// widgets; the panel fills them from a snapshot and tells when a button is pressed.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <nlohmann/json.hpp>

class QFrame;
class QLabel;
class QWidget;

namespace bkf::ui {

class ProgressLine;
class RoundedButton;
class WindowTexts;

class DownloadPanel : public QObject {
    Q_OBJECT
public:
    // A failure or a refusal shows in a colour of its own.
    enum class StatusTone { normal, failure };

    // The widgets are children of `window`, made in the window's stacking order.
    DownloadPanel(QWidget* window, const WindowTexts& texts);

    // Shows the snapshot's phase, summary and progress.
    void show_snapshot(const nlohmann::ordered_json& snapshot);
    // No download shown: no progress, no summary.
    void clear_progress();
    // The place of the item shown in the queue ("3 of 41"), after its percentage; empty for a
    // download outside the queue.
    void set_queue_place(const QString& place);
    // Which of the item's buttons show: the folder of a finished download, or the retry with
    // Steam for an item that needs a licence (never both).
    void _update_action_buttons(bool open_folder, bool retry);
    // The buttons' texts, the status and the summary in the current language.
    void retranslate();

    // Shows the text in the status line, at a size at which it fits there.
    void _set_status(const QString& text, StatusTone tone = StatusTone::normal);
    void _set_summary(const QString& text);
    void _fit_text_lines();
    // "Downloads go to PATH" while no download is shown, the path cut in its middle to the line's
    // width (all of it in the tool tip).
    void _update_output_place(const std::filesystem::path& output_root);
    QString _metadata_summary(const nlohmann::ordered_json& snapshot) const;

    ProgressLine* progress = nullptr;
    QLabel* progress_text_label = nullptr;
    QLabel* status_label = nullptr;
    QLabel* summary_label = nullptr;
    QLabel* output_place_label = nullptr;
    QFrame* action_row = nullptr;
    RoundedButton* open_workshop_button = nullptr;
    RoundedButton* open_folder_button = nullptr;
    RoundedButton* steam_retry_button = nullptr;

    StatusTone status_tone = StatusTone::normal;
    QString summary_text;
    QString queue_place;

signals:
    void open_workshop_asked();
    void open_folder_asked();
    void retry_asked();

private:
    QString with_place(const QString& progress_text) const;
    const WindowTexts& texts_;
};

}  // namespace bkf::ui
