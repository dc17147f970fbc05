/*
 * Builds a modal form of three text fields and three buttons, and hands what was typed to the
 * caller's callbacks. Save and clear both run their callback first, then empty the password and
 * guard fields, then accept; cancel, Escape and the title bar reject without calling either. Each
 * of these ways of closing emits finished, which schedules the dialog's deletion, so it must be
 * created with new and not be used once closed.
 */
#include "app/steam_account_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

const QString ENTRY_STYLE = QStringLiteral(
    "QLineEdit { background: #0f141a; color: #effcff; border: 1px solid #27414d; padding: 6px 4px;"
    " selection-background-color: #18e4f8; selection-color: #0d141b; }"
    "QLineEdit:focus { border: 1px solid #18e4f8; }");

// The focused button wears a white ring, as the main window's buttons do; the transparent ring of
// the others keeps every button the same size.
QString button_style(const char* bg, const char* fg, const char* pressed_bg)
{
    // One arg() call fills all the places, and %2 stands twice, so the text keeps its colour while
    // the button is pressed.
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 2px solid transparent; padding: 6px 14px; }"
               "QPushButton:focus { border: 2px solid #ffffff; outline: none; }"
               "QPushButton:pressed { background: %3; color: %2; }")
        .arg(QString::fromLatin1(bg), QString::fromLatin1(fg), QString::fromLatin1(pressed_bg));
}

QPushButton* make_button(QWidget* parent, const QString& text, const QFont& font, const QString& style)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font);
    button->setStyleSheet(style);
    // Push buttons in a QDialog are auto-default from the start, and a focused one would then take
    // Enter away from the save button.
    button->setAutoDefault(false);
    return button;
}

QLabel* make_label(QWidget* parent, const QString& text, const char* fg, const QFont& font)
{
    auto* label = new QLabel(text, parent);
    // Markup characters in a text show as they are; the automatic format could render them.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The background repeats the window colour set in the constructor (0x15, 0x1b, 0x22), so the
    // two must change together or the labels show as patches.
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: #151b22; }").arg(QString::fromLatin1(fg)));
    return label;
}

}  // namespace

SteamAccountDialog::SteamAccountDialog(QWidget* parent, const Texts& texts, const QString& username,
                                       const QIcon& icon, SaveAction on_save, ClearAction on_clear)
    : QDialog(parent), on_save_(std::move(on_save)), on_clear_(std::move(on_clear))
{
    setWindowTitle(texts.title);
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    // Has to be set before the dialog is shown: on a visible window the modality does not change.
    setWindowModality(Qt::ApplicationModal);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x15, 0x1b, 0x22));
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);

    hint_label = make_label(this, texts.hint, "#b9d7e0", ui_font(9));
    hint_label->setWordWrap(true);
    // 410 fits the inner width: 460 less two margins of 18 leaves 424.
    hint_label->setFixedWidth(HINT_WRAP);
    layout->addWidget(hint_label);
    layout->addSpacing(14);

    // Appends caption and field to the column, so the order of the calls is the order on screen
    // and, since Tab follows creation, the order of the Tab key too.
    const auto add_field = [&](const QString& caption, QLineEdit::EchoMode echo, const QString& style) {
        QLabel* label = make_label(this, caption, "#effcff", ui_font(9, FontStyle::bold));
        layout->addWidget(label);
        layout->addSpacing(4);
        auto* entry = new QLineEdit(this);
        entry->setFont(ui_font(10));
        // The echo mode before the style: the mask character is taken when the style is set.
        entry->setEchoMode(echo);
        entry->setStyleSheet(style);
        entry->setFrame(false);
        layout->addWidget(entry);
        layout->addSpacing(10);
        return entry;
    };
    username_entry = add_field(texts.username, QLineEdit::Normal, ENTRY_STYLE);
    // Every character of the password shows as "*".
    password_entry =
        add_field(texts.password, QLineEdit::Password,
                  ENTRY_STYLE + QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    guard_entry = add_field(texts.guard, QLineEdit::Normal, ENTRY_STYLE);
    username_entry->setText(username);
    layout->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    save_button = make_button(this, texts.save, ui_font(10, FontStyle::bold),
                              button_style("#17d9f0", "#0d141b", "#4ef3ff"));
    clear_button = make_button(this, texts.clear, ui_font(10), button_style("#223744", "#effcff", "#2d5166"));
    cancel_button =
        make_button(this, texts.cancel, ui_font(10), button_style("#2a323a", "#effcff", "#404b55"));
    // Enter in any field saves.
    save_button->setDefault(true);
    buttons->addWidget(save_button);
    buttons->addSpacing(10);
    buttons->addWidget(clear_button);
    buttons->addStretch(1);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    connect(save_button, &QPushButton::clicked, this, &SteamAccountDialog::save_account);
    connect(clear_button, &QPushButton::clicked, this, &SteamAccountDialog::clear_account);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // Closed by any means (a button, the title bar, Escape), the dialog goes away with what was typed.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    // The height follows the content at the fixed width, so the button row is always in view
    // however long the hint is in the interface language.
    hint_label->setMinimumHeight(hint_label->heightForWidth(HINT_WRAP));
    setFixedWidth(WIDTH);
    // Activating makes the layout take in the hint's new minimum height before its sizes are read;
    // the larger of hint and minimum then becomes the fixed height.
    layout->activate();
    setFixedSize(WIDTH, layout->totalSizeHint().expandedTo(layout->totalMinimumSize()).height());
}

// Nothing is checked here, so empty texts reach the callback too. It gets references to
// temporaries that end with the call, and must copy what it wants to keep.
void SteamAccountDialog::save_account()
{
    if (on_save_) {
        on_save_(username_entry->text(), password_entry->text(), guard_entry->text());
    }
    // Deletion waits for the event loop, so the fields are emptied now instead of holding the
    // texts until then.
    password_entry->clear();
    guard_entry->clear();
    accept();
}

// Drops a typed password and code even when no callback is set; the callback gets no arguments.
void SteamAccountDialog::clear_account()
{
    if (on_clear_) {
        on_clear_();
    }
    password_entry->clear();
    guard_entry->clear();
    accept();
}

}  // namespace bkf::ui
