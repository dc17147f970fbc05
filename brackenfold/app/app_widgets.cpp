// The main window's widgets, created once in stacking order; the layout places them.
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/native_downloader_app.h"
#include "app/window_constants.h"
#include "widgets/entry_shell.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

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
    // Never read as markup: titles, names and descriptions come from Steam.
    label->setTextFormat(Qt::PlainText);
    paint_background(label, bg);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hex(fg));
    label->setPalette(palette);
    label->setFont(font);
    label->setAlignment(alignment);
    return label;
}

QFrame* make_frame(QWidget* parent, const char* bg, const char* ring = nullptr)
{
    auto* frame = new QFrame(parent);
    paint_background(frame, bg);
    if (ring != nullptr) {
        frame->setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border: 1px solid %2; }")
                                 .arg(QString::fromLatin1(bg), QString::fromLatin1(ring)));
        frame->setObjectName(QStringLiteral("panel"));
    }
    return frame;
}

RoundedButtonStyle action_style()
{
    RoundedButtonStyle style;
    style.font = ui_font(12);
    style.height = 44;
    style.canvas_bg = hex("#0b0e13");
    return style;
}

RoundedButtonStyle header_style(const char* bg, const char* hover_bg, const char* fg, const char* outline,
                                const char* hover_outline, int points, int height)
{
    RoundedButtonStyle style;
    style.bg = hex(bg);
    style.hover_bg = hex(hover_bg);
    style.fg = hex(fg);
    style.outline = hex(outline);
    style.hover_outline = hex(hover_outline);
    style.radius = 14;
    style.font = ui_font(points, FontStyle::bold);
    style.height = height;
    style.canvas_bg = hex("#090c11");
    return style;
}

}  // namespace

void NativeDownloaderApp::_build_widgets()
{
    QWidget* window = root.get();

    // Header.
    language_menu = new QComboBox(window);
    language_menu->setFont(ui_font(10, FontStyle::bold));
    language_menu->setCursor(Qt::PointingHandCursor);
    // Focus by Tab or a click, never by the wheel; the box ignores the wheel and typed letters.
    language_menu->setFocusPolicy(Qt::StrongFocus);
    language_menu->installEventFilter(this);
    language_menu->setStyleSheet(QStringLiteral(
        "QComboBox { background: #1b2833; color: #effcff; border: 2px solid #17d9f0; padding: 2px 8px; }"
        "QComboBox:hover { background: #223744; }"
        "QComboBox:focus { border: 2px solid #ffffff; background: #223744; }"
        "QComboBox QAbstractItemView { background: #111820; color: #effcff; selection-background-color: "
        "#17d9f0;"
        " selection-color: #0d141b; }"));
    for (const std::string& code : language_values) {
        language_menu->addItem(language_label_by_code[code]);
    }
    const auto current = language_label_by_code.find(current_language);
    language_menu->setCurrentText(
        current != language_label_by_code.end() ? current->second : QString::fromStdString(current_language));

    // A chosen entry (also the current one again) switches the language.
    connect(language_menu, &QComboBox::activated, this, [this] { _change_language(); });

    account_button = new RoundedButton(
        window, t("steamAccountButton"), [this] { _show_steam_account_dialog(false); },
        header_style("#1b2833", "#244152", "#effcff", "#17d9f0", "#9dfbff", 10, 30));
    itch_badge = new RoundedButton(
        window, t("itch"), [this] { _open_address(PROJECT_PAGE_URL); },
        header_style("#ff5d79", "#ff7890", "#ffffff", "#f04366", "#ffb2c0", 11, 36));

    preview_credit_frame = make_frame(window, "#090c11");
    preview_credit_label = make_label(preview_credit_frame, "#090c11", "#d8f5fb",
                                      ui_font(10, FontStyle::bold), Qt::AlignRight | Qt::AlignVCenter);
    preview_credit_label->setText(QStringLiteral("Brackenfold"));
    auto* credit_layout = new QVBoxLayout(preview_credit_frame);
    credit_layout->setContentsMargins(0, 0, 0, 0);
    credit_layout->addWidget(preview_credit_label);

    logo_label = make_label(window, "#090c11", "#090c11", ui_font(10), Qt::AlignLeft | Qt::AlignTop);

    // Library panel.
    library_frame = make_frame(window, "#081117", "#1f2b33");
    library_title_label = make_label(library_frame, "#121a21", "#effcff", ui_font(11, FontStyle::bold),
                                     Qt::AlignLeft | Qt::AlignVCenter);
    library_title_label->setContentsMargins(10, 8, 10, 8);
    library_hint_label =
        make_label(library_frame, "#081117", "#89c7d4", ui_font(9), Qt::AlignLeft | Qt::AlignVCenter);
    library_hint_label->setWordWrap(true);
    library_hint_label->setContentsMargins(10, 8, 10, 8);
    library_canvas = new QScrollArea(library_frame);
    library_canvas->setFrameShape(QFrame::NoFrame);
    library_canvas->setFocusPolicy(Qt::NoFocus);  // the cards take the focus, not the list
    library_canvas->setWidgetResizable(true);
    library_canvas->setStyleSheet(
        QStringLiteral("QScrollArea { background: #081117; }"
                       "QScrollBar:vertical { background: #081117; width: 11px; border: none; }"
                       "QScrollBar::handle:vertical { background: #18d8ef; } "
                       "QScrollBar::handle:vertical:hover { background: #69f6ff; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    library_items_frame = new QWidget;
    paint_background(library_items_frame, "#081117");
    library_canvas->setWidget(library_items_frame);
    auto* library_layout = new QVBoxLayout(library_frame);
    library_layout->setContentsMargins(1, 1, 1, 1);
    library_layout->setSpacing(0);
    library_layout->addWidget(library_title_label);
    library_layout->addWidget(library_hint_label);
    auto* list_holder = new QVBoxLayout;
    list_holder->setContentsMargins(10, 0, 10, 10);
    list_holder->addWidget(library_canvas);
    library_layout->addLayout(list_holder, 1);

    // Preview panel.
    preview_frame = make_frame(window, "#081117", "#1f2b33");
    preview_header_label = make_label(preview_frame, "#121a21", "#effcff", ui_font(11, FontStyle::bold),
                                      Qt::AlignLeft | Qt::AlignVCenter);
    preview_header_label->setContentsMargins(10, 8, 10, 8);
    preview_image_label = make_label(preview_frame, "#081117", "#081117", ui_font(9), Qt::AlignCenter);
    preview_image_label->setMinimumSize(1, 1);
    preview_title_label = make_label(preview_frame, "#081117", "#f0f9fd", ui_font(11, FontStyle::bold),
                                     Qt::AlignLeft | Qt::AlignVCenter);
    preview_meta_label =
        make_label(preview_frame, "#081117", "#99b9c5", ui_font(9), Qt::AlignLeft | Qt::AlignVCenter);
    preview_access_label = make_label(preview_frame, "#081117", "#1ce4f2", ui_font(9, FontStyle::bold),
                                      Qt::AlignLeft | Qt::AlignVCenter);
    preview_access_label->setContentsMargins(0, 10, 0, 10);
    preview_description_label =
        make_label(preview_frame, "#081117", "#cfe8ef", ui_font(9), Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label :
         {preview_title_label, preview_meta_label, preview_access_label, preview_description_label}) {
        label->setWordWrap(true);
    }
    auto* preview_layout = new QVBoxLayout(preview_frame);
    preview_layout->setContentsMargins(1, 1, 1, 1);
    preview_layout->setSpacing(0);
    preview_layout->addWidget(preview_header_label);
    auto* image_holder = new QVBoxLayout;
    image_holder->setContentsMargins(12, 10, 12, 8);
    image_holder->addWidget(preview_image_label);
    preview_layout->addLayout(image_holder);
    auto* text_holder = new QVBoxLayout;
    text_holder->setContentsMargins(14, 0, 14, 12);
    text_holder->setSpacing(0);
    for (QLabel* label : {preview_title_label, preview_meta_label, preview_access_label}) {
        text_holder->addWidget(label);
    }
    // The description scrolls when it is longer than the room below the picture.
    preview_description_scroll = new QScrollArea(preview_frame);
    preview_description_scroll->setFrameShape(QFrame::NoFrame);
    preview_description_scroll->setWidgetResizable(true);
    preview_description_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_description_scroll->setFocusPolicy(Qt::NoFocus);
    preview_description_scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: #081117; }"
                       "QScrollBar:vertical { background: #081117; width: 9px; border: none; }"
                       "QScrollBar::handle:vertical { background: #18d8ef; } "
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    preview_description_scroll->setWidget(preview_description_label);
    text_holder->addWidget(preview_description_scroll, 1);
    preview_layout->addLayout(text_holder, 1);

    // Address field.
    entry_shell = new EntryShell(window);
    url_entry = new QLineEdit(entry_shell->entry_inner());
    url_entry->setFrame(false);
    url_entry->setStyleSheet(
        QStringLiteral("QLineEdit { background: #26323d; border: none; color: #effcff; "
                       "selection-background-color: #18e4f8; selection-color: #0d141b; }"));
    url_entry->setContextMenuPolicy(Qt::NoContextMenu);
    url_entry->setPlaceholderText(t("placeholder"));
    // Every change by the user: typing, pasting, dropping, a middle click, the menu's commands.
    connect(url_entry, &QLineEdit::textEdited, this, [this] { _on_url_input(); });
    auto* entry_layout = new QHBoxLayout(entry_shell->entry_inner());
    entry_layout->setContentsMargins(14, 10, 8, 10);
    entry_layout->addWidget(url_entry);
    url_entry->installEventFilter(this);
    RoundedButtonStyle clear_style;
    clear_style.bg = hex("#19d8ef");
    clear_style.hover_bg = hex("#4ef3ff");
    clear_style.fg = hex("#0c161d");
    clear_style.radius = 16;
    clear_style.font = ui_font(11, FontStyle::bold);
    clear_style.height = 44;
    clear_style.canvas_bg = hex("#24323d");
    clear_button = new RoundedButton(
        entry_shell, QStringLiteral("X"), [this] { _clear_url(); }, clear_style);
    entry_shell->set_clear_button(clear_button);
    entry_menu = new QMenu(window);
    entry_menu->setFont(ui_font(11));
    entry_menu->setStyleSheet(
        QStringLiteral("QMenu { background: #111820; color: #effcff; border: none; }"
                       "QMenu::item:selected { background: #19d8ef; color: #0d141b; }"));
    entry_menu_actions = {
        entry_menu->addAction(t("menuCopy"), this, &NativeDownloaderApp::_copy_selection),
        entry_menu->addAction(t("menuPaste"), this, &NativeDownloaderApp::_paste_from_clipboard),
        entry_menu->addAction(t("menuCut"), this, &NativeDownloaderApp::_cut_selection),
        entry_menu->addAction(t("menuDelete"), this, &NativeDownloaderApp::_delete_selection),
        entry_menu->addSeparator(),
        entry_menu->addAction(t("menuSelectAll"), this, &NativeDownloaderApp::_select_all_text),
    };

    // Progress and status.
    progress = new ProgressLine(window, hex("#0b0e13"));
    progress_text_label = make_label(window, "#0b0e13", "#18e4f8", ui_font(9, FontStyle::bold),
                                     Qt::AlignRight | Qt::AlignVCenter);
    status_label = make_label(window, "#0b0e13", "#effcff", ui_font(11, FontStyle::bold), Qt::AlignCenter);
    status_label->setWordWrap(true);
    summary_label = make_label(window, "#0b0e13", "#c6edf4", ui_font(10), Qt::AlignCenter);
    summary_label->setWordWrap(true);
    output_place_label = make_label(window, "#0b0e13", "#89c7d4", ui_font(9), Qt::AlignCenter);
    output_place_label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the path can be copied

    // Actions.
    action_row = make_frame(window, "#0b0e13");
    auto* action_layout = new QHBoxLayout(action_row);
    action_layout->setContentsMargins(0, 0, 0, 0);
    action_layout->setSpacing(10);
    open_workshop_button = new RoundedButton(
        action_row, t("openWorkshop"), [this] { _open_workshop_page(); }, action_style());
    open_folder_button = new RoundedButton(
        action_row, t("openFolder"), [this] { _open_download_folder(); }, action_style());
    steam_retry_button = new RoundedButton(
        action_row, t("steamRetryButton"), [this] { _show_steam_account_dialog(true); }, action_style());
    action_layout->addWidget(open_workshop_button);
    action_layout->addWidget(open_folder_button);
    action_layout->addWidget(steam_retry_button);
    open_folder_button->hide();
    steam_retry_button->hide();

    // Footer.
    footer = make_frame(window, "#5a616c");
    disclaimer_label = make_label(footer, "#5a616c", "#101419", ui_font(10), Qt::AlignCenter);
    // The button keeps its whole text; the disclaimer takes the rest, on two smaller lines if it must.
    disclaimer_label->setWordWrap(true);
    disclaimer_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    RoundedButtonStyle privacy_style;
    privacy_style.radius = 16;
    privacy_style.font = ui_font(10, FontStyle::bold);
    privacy_style.height = 28;
    privacy_style.canvas_bg = hex("#5a616c");
    privacy_button = new RoundedButton(
        footer, t("privacyPolicy"), [this] { _show_privacy(); }, privacy_style);
    privacy_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(14, 2, 14, 2);
    footer_layout->setSpacing(12);
    footer_layout->addWidget(disclaimer_label, 1);
    footer_layout->addWidget(privacy_button);

    _update_tab_order();
}

}  // namespace bkf::ui
