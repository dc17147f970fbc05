/*
 * Turns the parsed policy blocks into formatted paragraphs of a text document and shows them in a
 * scrolling view that fills the window. Each block's kind selects a style, from which a paragraph
 * format and a character format are made. The constructor does all the work: it sets up the window
 * and the view, writes the text through a cursor, then makes the view read-only.
 */
#include "app/privacy_dialog.h"

#include <QHBoxLayout>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

struct BlockStyle {
    int points;
    bool bold;
    QColor colour;
    int space_above;
    int space_below;
    int first_line_indent;  // of each line of the block
    int wrapped_indent;     // of the lines the view wraps
};

const BlockStyle H1{16, true, QColor(0x19, 0xd8, 0xef), 4, 12, 0, 0};
const BlockStyle H2{11, true, QColor(0x89, 0xf2, 0xff), 8, 4, 0, 0};
const BlockStyle P{10, false, QColor(0xd7, 0xed, 0xf2), 0, 10, 0, 0};
// The wrapped lines of an item start at 30 and its first line at 18: the left margin is 30 and the
// text indent 18 - 30 = -12.
const BlockStyle LI{10, false, QColor(0xd7, 0xed, 0xf2), 0, 8, 18, 30};

// Any unknown kind is shown as a plain paragraph. The reference stays valid because it names one
// of the constants above.
const BlockStyle& style_of(const std::string& kind)
{
    if (kind == "h1") {
        return H1;
    }
    if (kind == "h2") {
        return H2;
    }
    if (kind == "li") {
        return LI;
    }
    return P;
}

QTextBlockFormat block_format(const BlockStyle& style)
{
    QTextBlockFormat format;
    format.setTopMargin(style.space_above);
    format.setBottomMargin(style.space_below);
    // Wrapped lines start at the left margin; the first line is pulled back to its own indent.
    format.setLeftMargin(style.wrapped_indent);
    format.setTextIndent(style.first_line_indent - style.wrapped_indent);
    return format;
}

QTextCharFormat char_format(const BlockStyle& style)
{
    QTextCharFormat format;
    format.setFont(ui_font(style.points, style.bold ? FontStyle::bold : FontStyle::normal));
    format.setForeground(style.colour);
    return format;
}

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
PrivacyDialog::PrivacyDialog(QWidget* parent, const QString& title, const PrivacyBlocks& blocks,
                             const QIcon& icon)
    : QDialog(parent, Qt::Window)
{
    setWindowTitle(title);
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    setWindowModality(Qt::NonModal);
    setSizeGripEnabled(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x15, 0x1b, 0x22));
    setPalette(palette);
    setAutoFillBackground(true);
    resize(START_WIDTH, START_HEIGHT);

    text_view = new QTextEdit(this);
    text_view->setFrameShape(QFrame::NoFrame);
    text_view->setLineWrapMode(QTextEdit::WidgetWidth);
    text_view->setWordWrapMode(QTextOption::WordWrap);
    text_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_view->viewport()->setStyleSheet(QStringLiteral("background: #0e1319;"));
    QPalette view_palette = text_view->palette();
    view_palette.setColor(QPalette::Base, QColor(0x0e, 0x13, 0x19));
    view_palette.setColor(QPalette::Text, QColor(0xd7, 0xed, 0xf2));
    text_view->setPalette(view_palette);
    text_view->document()->setDefaultFont(ui_font(10));
    text_view->document()->setDocumentMargin(14);

    // One paragraph per line of a block, each with its block's style; one empty, unstyled
    // paragraph between blocks. No blocks gives one empty paragraph.
    const PrivacyBlocks shown = blocks.empty() ? PrivacyBlocks{{"p", ""}} : blocks;
    QTextCursor cursor(text_view->document());
    bool first_paragraph = true;
    // A new document already holds one empty block, so the first paragraph formats that one;
    // inserting a block there would leave a blank line at the top.
    const auto paragraph = [&](const QTextBlockFormat& block, const QTextCharFormat& chars) {
        if (first_paragraph) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(chars);
            cursor.setCharFormat(chars);
            first_paragraph = false;
        } else {
            cursor.insertBlock(block, chars);
        }
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const BlockStyle& style = style_of(shown[i].kind);
        // Empty text splits into one empty line, so even an empty block gets its paragraph.
        const QStringList lines = QString::fromStdString(shown[i].text).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            paragraph(block_format(style), char_format(style));
            cursor.insertText(line, char_format(style));
        }
        // No separator follows the last block, so the text doesn't end in a blank line.
        if (i + 1 < shown.size()) {
            paragraph(QTextBlockFormat(), char_format(P));
        }
    }
    text_view->setReadOnly(true);
    // Puts the view's own cursor, which is separate from the one that wrote the text, at the first
    // line.
    text_view->moveCursor(QTextCursor::Start);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(0);
    layout->addWidget(text_view, 1);

    // Closing destroys the dialog, so it must be created with new, and a pointer kept to it or to
    // text_view dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace bkf::ui
