// The rows of the download queue for its list view: one row per entry of the manager's queue, with
// what is known of its item (title, game, size) and of its run (state, percentage, access). Built
// for hundreds of rows: a poll that changes a few rows tells the view of those rows only, and
// only a change of the entries themselves (added, removed, moved) lays the list out again.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bkf::ui {

struct QueueRow {
    std::string id;
    std::string job_id;  // the session of this run, when it has one
    QString title;       // the item's title; empty when not known yet
    QString game;        // the game's name; empty when not known
    QString app_id;
    std::uint64_t bytes = 0;
    QString state;                  // waiting, running, completed, failed, cancelled
    std::optional<double> percent;  // of the running item, when known
    QString access;                 // the access status of a finished run, when known
    bool operator==(const QueueRow&) const = default;
};

class QueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Takes the rows of a poll. Rows whose ids stay in place are changed in place; any other
    // change resets the model.
    void set_rows(std::vector<QueueRow> rows);
    const std::vector<QueueRow>& rows() const { return rows_; }
    const QueueRow* row(int index) const;
    // The row of `id`, or -1.
    int index_of(const std::string& id) const;
    // The running row, when one runs.
    std::optional<int> running_row() const;

private:
    std::vector<QueueRow> rows_;
};

}  // namespace bkf::ui
