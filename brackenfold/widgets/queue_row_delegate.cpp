/*
 * Paints one queue row straight from the model's QueueRow, with texts looked up in the current
 * language at each paint. The place number leads, the state with its detail trails, and title and
 * game take the width left between them. Positions are worked out for left-to-right and mirrored
 * just before drawing, so layout changes belong in the logical rectangles.
 */
#include "widgets/queue_row_delegate.h"

#include <QPainter>
#include <QStyle>
#include <array>
#include <string_view>
#include <utility>

#include "panels/queue_model.h"
#include "panels/window_texts.h"
#include "text/text_helpers.h"
#include "widgets/panel_style.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

constexpr int PLACE_WIDTH = 40;
constexpr int STATE_WIDTH = 150;
constexpr int PAD = 8;

// The state's label key and colour.
std::pair<std::string_view, const char*> state_look(const QString& state)
{
    static constexpr std::array<std::tuple<std::string_view, std::string_view, const char*>, 5> LOOKS{{
        {"waiting", "queueStateWaiting", "#89c7d4"},
        {"running", "queueStateRunning", "#18e4f8"},
        {"completed", "queueStateCompleted", "#6fe3a5"},
        {"failed", "queueStateFailed", "#ff9e8f"},
        {"cancelled", "queueStateCancelled", "#b7c4cc"},
    }};
    for (const auto& [name, key, colour] : LOOKS) {
        if (state == QLatin1String(name.data(), static_cast<qsizetype>(name.size()))) {
            return {key, colour};
        }
    }
    // A state not in the table looks like a waiting one.
    return {"queueStateWaiting", "#89c7d4"};
}

}  // namespace

QueueRowDelegate::QueueRowDelegate(const QueueModel& model, const WindowTexts& texts, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), texts_(texts)
{
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), ROW_HEIGHT};
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const QueueRow* row = model_.row(index.row());
    // Leaves before save(), so that save() and restore() stay paired.
    if (row == nullptr) {
        return;
    }
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->fillRect(r, hex(selected ? "#123542" : (index.row() % 2 == 0 ? "#0b151c" : "#081117")));
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(hex("#ffffff"), 1));
        // A one-pixel pen draws the right and bottom sides just outside the rectangle; shrinking
        // it by one keeps the focus frame within the row.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    // Mirrors a rectangle within the row for right-to-left: in a row from 0 to 599, a 32 wide area
    // at 8 moves to 560.
    const auto visual = [&option, &r](const QRect& logical) {
        return QStyle::visualRect(option.direction, r, logical);
    };
    // AlignAbsolute stops Qt from swapping left and right by itself in a right-to-left layout. The
    // swap is made once, by hand, in lead and trail.
    const Qt::Alignment start = Qt::AlignLeft | Qt::AlignAbsolute;
    const Qt::Alignment end = Qt::AlignRight | Qt::AlignAbsolute;
    const bool rtl = option.direction == Qt::RightToLeft;
    const Qt::Alignment lead = rtl ? end : start;
    const Qt::Alignment trail = rtl ? start : end;

    // The place in the queue.
    painter->setFont(ui_font(9, FontStyle::bold));
    painter->setPen(hex("#5f8f9b"));
    painter->drawText(visual(QRect(r.left() + PAD, r.top(), PLACE_WIDTH - PAD, r.height())),
                      lead | Qt::AlignVCenter, QString::number(index.row() + 1));

    // The state, and the percentage or the access below it.
    const QRect state_area(r.right() - STATE_WIDTH - PAD + 1, r.top() + 3, STATE_WIDTH, r.height() / 2 - 2);
    const QRect detail_area(state_area.left(), r.top() + r.height() / 2, STATE_WIDTH, r.height() / 2 - 3);
    const auto [state_key, state_colour] = state_look(row->state);
    painter->setFont(ui_font(9, FontStyle::bold));
    painter->setPen(hex(state_colour));
    const QFontMetrics bold_metrics(painter->font());
    painter->drawText(visual(state_area), trail | Qt::AlignVCenter,
                      bold_metrics.elidedText(texts_.t(state_key), Qt::ElideRight, STATE_WIDTH));
    QString detail;
    // A running row without a percentage yet falls through to its access status, as the other
    // states do; with neither, the line stays empty.
    if (row->state == QLatin1String("running") && row->percent) {
        detail = QString::number(*row->percent, 'f', 1) + QLatin1Char('%');
    } else if (!row->access.isEmpty()) {
        detail = texts_.t(row->access.toStdString());
    }
    painter->setFont(ui_font(9));
    painter->setPen(hex("#89c7d4"));
    const QFontMetrics metrics(painter->font());
    painter->drawText(visual(detail_area), trail | Qt::AlignVCenter,
                      metrics.elidedText(detail, Qt::ElideRight, STATE_WIDTH));

    // The title, and the game and size below it.
    const int text_left = r.left() + PLACE_WIDTH;
    // In a row 600 wide this gives 442 - 8 - 40 = 394. A row 200 wide would give -6, so the width
    // is held at 0.
    const int text_width = std::max(0, state_area.left() - PAD - text_left);
    const QRect title_area(text_left, r.top() + 3, text_width, r.height() / 2 - 2);
    const QRect about_area(text_left, r.top() + r.height() / 2, text_width, r.height() / 2 - 3);
    painter->setFont(ui_font(10, FontStyle::bold));
    painter->setPen(hex("#effcff"));
    // Until a title is known the item's id stands in for it.
    const QString title = row->title.isEmpty() ? QString::fromStdString(row->id) : row->title;
    painter->drawText(visual(title_area), lead | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(title, Qt::ElideRight, text_width));
    QString game = row->game;
    // Without a name the game is described by its app id, put into the translated text's {appId}
    // mark; without either it stays empty.
    if (game.isEmpty() && !row->app_id.isEmpty()) {
        game = texts_.t("queueGameById").replace(QStringLiteral("{appId}"), row->app_id);
    }
    QString about = game;
    if (row->bytes > 0) {
        const QString size = QString::fromStdString(format_bytes(static_cast<double>(row->bytes)));
        // The dot separates game and size only when both exist, so a size alone has no leading
        // dot.
        about = about.isEmpty() ? size : about + QStringLiteral(" \u00b7 ") + size;
    }
    painter->setFont(ui_font(9));
    painter->setPen(hex("#89c7d4"));
    // metrics was made for the detail line's ui_font(9), the same font as set here; if either font
    // changes, this line needs metrics of its own.
    painter->drawText(visual(about_area), lead | Qt::AlignVCenter,
                      metrics.elidedText(about, Qt::ElideRight, text_width));
    painter->restore();
}

}  // namespace bkf::ui
