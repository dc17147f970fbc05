/*
 * Holds the queue's rows for a list view and works out how little the view must be told when new
 * rows arrive. A new set either resets the model or signals single rows. Reads and lookups use the
 * same vector, so a pointer from row should not be kept past the next set_rows.
 */
#include "panels/queue_model.h"

#include <algorithm>

namespace bkf::ui {

int QueueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which row gives null.
    const QueueRow* found = row(index.row());
    if (found == nullptr || !index.isValid()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return found->title.isEmpty() ? QString::fromStdString(found->id) : found->title;
    }
    return {};
}

void QueueModel::set_rows(std::vector<QueueRow> rows)
{
    // Only the ids and their order count: b, a after a, b is a reset, while a new percentage on a
    // is not.
    const bool same_entries =
        rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(),
                   [](const QueueRow& next, const QueueRow& shown) { return next.id == shown.id; });
    if (!same_entries) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != rows_[i]) {
            // Stored before the signal, since a view answers it by reading the model.
            rows_[i] = std::move(rows[i]);
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
    }
}

const QueueRow* QueueModel::row(int index) const
{
    if (index < 0 || index >= static_cast<int>(rows_.size())) {
        return nullptr;
    }
    return &rows_[static_cast<std::size_t>(index)];
}

int QueueModel::index_of(const std::string& id) const
{
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&id](const QueueRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

std::optional<int> QueueModel::running_row() const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [](const QueueRow& row) {
        return row.state == QLatin1String("running");
    });
    if (found == rows_.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - rows_.begin());
}

}  // namespace bkf::ui
