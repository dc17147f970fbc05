// Draws a row of the download queue: its place, the item's title and below it the game and size;
// at the row's end the state, and the percentage of the running item or the access of a finished
// one. Mirrored for right-to-left languages. Each row is painted, not made of widgets, so a queue
// of a thousand items costs what its visible rows cost.
#pragma once

#include <QStyledItemDelegate>

namespace bkf::ui {

class QueueModel;
class WindowTexts;

class QueueRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 42;

    QueueRowDelegate(const QueueModel& model, const WindowTexts& texts, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QueueModel& model_;
    const WindowTexts& texts_;
};

}  // namespace bkf::ui
