/*
 * Builds the panels' shared look from palettes and, for a ring, a style sheet. make_label() and
 * style_panel() both start from paint_background(), and make_frame() picks the ringed or the plain
 * form.
 */
#include "widgets/panel_style.h"

namespace bkf::ui {

QColor hex(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

void paint_background(QWidget* widget, const char* colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, hex(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel* make_label(QWidget* parent, const char* bg, const char* fg, const QFont& font,
                   Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    paint_background(label, bg);
    // Read again after paint_background(), so that adding the text colour keeps the background
    // just set.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hex(fg));
    label->setPalette(palette);
    label->setFont(font);
    label->setAlignment(alignment);
    return label;
}

void style_panel(QFrame* frame, const char* bg, const char* ring)
{
    paint_background(frame, bg);
    // The rule is tied to the object name set below. A bare QFrame rule would also ring labels
    // inside the panel, because QLabel is a QFrame.
    frame->setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border: 1px solid %2; }")
                             .arg(QString::fromLatin1(bg), QString::fromLatin1(ring)));
    frame->setObjectName(QStringLiteral("panel"));
}

QFrame* make_frame(QWidget* parent, const char* bg, const char* ring)
{
    auto* frame = new QFrame(parent);
    if (ring != nullptr) {
        style_panel(frame, bg, ring);
    } else {
        paint_background(frame, bg);
    }
    return frame;
}

}  // namespace bkf::ui
