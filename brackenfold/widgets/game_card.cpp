#include "widgets/game_card.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

const QColor CARD_BG{0x0d, 0x14, 0x1b};

void paint(QWidget* widget, const QColor& bg, const QColor& fg)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, bg);
    palette.setColor(QPalette::WindowText, fg);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

RoundedButtonStyle redirect_style()
{
    RoundedButtonStyle style;
    style.bg = QColor(0x17, 0xd9, 0xf0);
    style.hover_bg = QColor(0x4e, 0xf3, 0xff);
    style.fg = CARD_BG;
    style.outline = QColor(0x0c, 0x8f, 0xa0);
    style.hover_outline = QColor(0x9d, 0xfb, 0xff);
    style.radius = 14;
    style.font = ui_font(9);
    style.height = 34;
    style.canvas_bg = CARD_BG;
    return style;
}

}  // namespace

QString plain_tool_tip(const QString& text)
{
    // A tool tip is read as markup when it looks like it: this one is markup that shows the text.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

GameCard::GameCard(QWidget* parent, const QString& title, const QString& folder, const QString& button_text,
                   std::function<void()> open, std::function<void()> redirect)
    : QFrame(parent), full_folder_(folder), open_(std::move(open))
{
    setObjectName(QStringLiteral("gameCard"));
    setStyleSheet(
        QStringLiteral("QFrame#gameCard { background: #0d141b; border: 1px solid #1e313b; }"
                       "QFrame#gameCard:focus { border: 1px solid #ffffff; }"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // Enter or Space opens the game's folder

    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);  // a name from Steam, never markup
    full_title_ = title;
    paint(title_, CARD_BG, QColor(0xef, 0xfc, 0xff));
    title_->setFont(ui_font(10, FontStyle::bold));
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setContentsMargins(10, 8, 10, 8);
    // A long name ends in "..." rather than being cut (the whole name is its tool tip); no word
    // wrap, so laying out hundreds of cards needs no text layout per width.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title_->setToolTip(plain_tool_tip(title));
    title_->setCursor(Qt::PointingHandCursor);

    // Where the folder is: the end of the path shows (a long one loses its start), all of it in the
    // tool tip.
    folder_ = new QLabel(folder, this);
    folder_->setTextFormat(Qt::PlainText);
    paint(folder_, CARD_BG, QColor(0x89, 0xc7, 0xd4));
    folder_->setFont(ui_font(8));
    folder_->setContentsMargins(10, 0, 10, 4);
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    folder_->setToolTip(plain_tool_tip(folder));
    folder_->setCursor(Qt::PointingHandCursor);

    auto* row = new QWidget(this);
    paint(row, CARD_BG, CARD_BG);
    row->setCursor(Qt::PointingHandCursor);
    button_ = new RoundedButton(row, button_text, std::move(redirect), redirect_style());
    button_->setMinimumHeight(34);
    auto* row_layout = new QVBoxLayout(row);
    row_layout->setContentsMargins(8, 2, 8, 10);
    row_layout->addWidget(button_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(title_);
    layout->addWidget(folder_);
    layout->addWidget(row);
}

QString GameCard::title() const
{
    return full_title_;
}

void GameCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const QMargins margins = title_->contentsMargins();
    const int room = std::max(0, width() - 2 - margins.left() - margins.right());
    title_->setText(title_->fontMetrics().elidedText(full_title_, Qt::ElideRight, room));
    folder_->setText(folder_->fontMetrics().elidedText(full_folder_, Qt::ElideLeft, room));
}

void GameCard::set_busy(bool busy)
{
    busy_ = busy;
    // A disabled widget receives no mouse presses, nor do its children: the button included.
    setEnabled(!busy);
    if (busy) {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.45);
        setGraphicsEffect(dim);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void GameCard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !busy_ && open_) {
        event->accept();
        open_();
        return;
    }
    QFrame::keyPressEvent(event);
}

void GameCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !busy_ && open_) {
        event->accept();
        open_();
        return;
    }
    QFrame::mousePressEvent(event);
}

}  // namespace bkf::ui
