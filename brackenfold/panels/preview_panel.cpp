/*
 * Shows one item's picture, title, details, access state, required items and description, filled
 * from the snapshots handed to show_snapshot(). Texts are written straight into the labels, while
 * a picture comes from the cache or is fetched, with the placeholder standing in meanwhile. The
 * wanted address and a request token decide whether a late picture still belongs here, and the
 * shown item's id does the same for late answers about required items. What is drawn is always
 * made from preview_source_image, so it can be rendered again at another size.
 */
#include "panels/preview_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/preview_render.h"
#include "engine/download_session.h"
#include "panels/required_items_view.h"
#include "panels/snapshot_fields.h"
#include "panels/window_texts.h"
#include "widgets/panel_style.h"
#include "widgets/trim_text.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

// The access message is shortened to this many characters in the access line.
constexpr int ACCESS_MESSAGE_LIMIT = 180;

const QString META_SEPARATOR = QStringLiteral(" | ");

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Builds the fixed frame of labels, with picture and headings above a scrolling part. The words
// come later, from retranslate() and the snapshots.
PreviewPanel::PreviewPanel(QWidget* window, const WindowTexts& texts) : QFrame(window), texts_(texts)
{
    style_panel(this, "#081117", "#1f2b33");
    preview_header_label = make_label(this, "#121a21", "#effcff", ui_font(11, FontStyle::bold),
                                      Qt::AlignLeft | Qt::AlignVCenter);
    preview_header_label->setContentsMargins(10, 8, 10, 8);
    preview_image_label = make_label(this, "#081117", "#081117", ui_font(9), Qt::AlignCenter);
    // Lets the label shrink below its pixmap, whose size would otherwise be its minimum.
    preview_image_label->setMinimumSize(1, 1);
    preview_title_label = make_label(this, "#081117", "#f0f9fd", ui_font(11, FontStyle::bold),
                                     Qt::AlignLeft | Qt::AlignVCenter);
    preview_meta_label = make_label(this, "#081117", "#99b9c5", ui_font(9), Qt::AlignLeft | Qt::AlignVCenter);
    preview_access_label =
        make_label(this, "#081117", "#1ce4f2", ui_font(9, FontStyle::bold), Qt::AlignLeft | Qt::AlignVCenter);
    preview_access_label->setContentsMargins(0, 10, 0, 10);
    preview_description_label =
        make_label(this, "#081117", "#cfe8ef", ui_font(9), Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label :
         {preview_title_label, preview_meta_label, preview_access_label, preview_description_label}) {
        label->setWordWrap(true);
    }
    auto* preview_layout = new QVBoxLayout(this);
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
    // The required items scroll with the description; the offer to fetch them stays in view.
    auto* scrolled = new QWidget(this);
    paint_background(scrolled, "#081117");
    required_ = new RequiredItemsView(scrolled, this, texts_);
    // Passes the view's signal on as the panel's own, so listeners need to know only the panel.
    connect(required_, &RequiredItemsView::also_download_changed, this, &PreviewPanel::also_download_changed);
    required_->offer()->setContentsMargins(0, 0, 0, 8);
    text_holder->addWidget(required_->offer());
    auto* scrolled_layout = new QVBoxLayout(scrolled);
    scrolled_layout->setContentsMargins(0, 0, 0, 0);
    scrolled_layout->setSpacing(0);
    scrolled_layout->addWidget(required_);
    scrolled_layout->addWidget(preview_description_label, 1);
    // The description scrolls when it is longer than the room below the picture.
    preview_description_scroll = new QScrollArea(this);
    preview_description_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the scroll area, so the description wraps to it and needs no
    // horizontal bar.
    preview_description_scroll->setWidgetResizable(true);
    preview_description_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_description_scroll->setFocusPolicy(Qt::NoFocus);
    preview_description_scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: #081117; }"
                       "QScrollBar:vertical { background: #081117; width: 9px; border: none; }"
                       "QScrollBar::handle:vertical { background: #18d8ef; } "
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    // The scroll area takes ownership of the widget, together with the required items and
    // description inside it.
    preview_description_scroll->setWidget(scrolled);
    text_holder->addWidget(preview_description_scroll, 1);
    preview_layout->addLayout(text_holder, 1);
}

// Removing the filter does nothing if no picture or placeholder was ever asked for and it was
// never installed.
PreviewPanel::~PreviewPanel()
{
    // The watch goes before the picture label (a member before the children).
    preview_image_label->removeEventFilter(&preview_area_watch);
}

// Only stores the image, as the placeholder and as the current source; it appears with the next
// rendering.
void PreviewPanel::set_placeholder(const QImage& placeholder)
{
    preview_placeholder_source = placeholder;
    preview_source_image = placeholder;
}

// A fixed height sets the minimum as well, so comparing the minimum is enough to skip a needless
// new layout.
void PreviewPanel::set_picture_height(int height)
{
    if (preview_image_label->minimumHeight() != height) {
        preview_image_label->setFixedHeight(height);
    }
}

// With a session shown, the item's own labels keep their text until the next show_snapshot()
// writes them in the new language.
void PreviewPanel::retranslate(bool session_shown)
{
    preview_header_label->setText(texts_.t("previewTitle"));
    required_->retranslate();
    _update_preview_texts(session_shown);
}

// Puts the labels into their state for no item. During a session it leaves them alone, as they
// hold the item's data.
void PreviewPanel::_update_preview_texts(bool session_shown)
{
    if (session_shown) {
        return;
    }
    preview_title_label->setText(texts_.t("previewTitle"));
    preview_meta_label->clear();
    preview_access_label->clear();
    preview_description_label->clear();
}

// Returns the panel to its state without an item. Showing the placeholder also raises the request
// token, so a picture still on its way is dropped, and clearing the id does the same for a late
// report on the old item's required items.
void PreviewPanel::_reset_preview_panel()
{
    _show_preview_placeholder();
    _update_preview_texts(false);
    required_item_.clear();
    required_->clear();
}

void PreviewPanel::show_required(const std::string& item_id, const RequiredReport& report, bool also_download)
{
    if (item_id != required_item_) {
        return;  // an answer about an item no longer shown
    }
    required_->show_report(report, also_download);
}

QCheckBox* PreviewPanel::required_offer() const
{
    return required_->offer();
}

// Can be called again and again for the same item: the labels are rewritten, the required items
// are cleared only when the id changes, and an unchanged picture address starts no new fetch.
void PreviewPanel::show_snapshot(const nlohmann::ordered_json& snapshot)
{
    const nlohmann::ordered_json item = member_object(snapshot, "item");
    // Another item: its required items are not known yet.
    if (const std::string id = member_text(item, "fileId").toStdString(); id != required_item_) {
        // Stored at once, because show_required() accepts only answers that carry this id.
        required_item_ = id;
        required_->clear();
    }
    const nlohmann::ordered_json access = member_object(snapshot, "access");
    preview_description_label->setText(member_text(item, "description"));

    const QString title = member_text(item, "title");
    preview_title_label->setText(title.isEmpty() ? texts_.t("previewTitle") : title);
    QStringList meta;
    if (const QString app_name = member_text(item, "appName"); !app_name.isEmpty()) {
        meta.append(app_name);
    }
    // A size of "0 KB" is left out like a missing one. A name Foo with 12 MB gives "Foo | 12 MB";
    // either one alone appears without the separator.
    if (const QString size = member_text(item, "fileSizeText");
        !size.isEmpty() && size != QLatin1String("0 KB")) {
        meta.append(size);
    }
    preview_meta_label->setText(meta.join(META_SEPARATOR));

    // The line starts with the label and the status name; the message is added only if it says
    // something more than that name.
    const QString status_name = access_status_name(snapshot, texts_);
    QString access_line = texts_.t("accessLabel") + QStringLiteral(": ") + status_name;
    const QString message =
        trim_text(texts_.in_current_language(member_text(access, "message")), ACCESS_MESSAGE_LIMIT);
    // Once the download has gone past the access check, the check's own sentence is old news.
    const QString phase = member_text(snapshot, "phase");
    // True only when the status still reads as checking while the phase has moved beyond metadata
    // and the access check. An empty phase proves no progress, so the message stays.
    const bool past_the_check = access_status_of(snapshot) == qs(ACCESS_CHECKING) && !phase.isEmpty() &&
                                phase != qs(PHASE_METADATA) && phase != qs(PHASE_CHECKING_ACCESS);
    if (!message.isEmpty() && message != status_name && !past_the_check) {
        access_line += META_SEPARATOR + message;
    }
    preview_access_label->setText(access_line);

    const QString preview_url = member_text(item, "previewUrl");
    if (!preview_url.isEmpty()) {
        _request_preview(preview_url);
    } else {
        _show_preview_placeholder();
    }
}

// Makes the address the wanted one and shows its picture from the cache, or the placeholder while
// it is fetched.
void PreviewPanel::_request_preview(const QString& url)
{
    _follow_preview_area();
    if (url.isEmpty()) {
        // A snapshot without a picture: the placeholder, the request stays as it was.
        preview_source_image = preview_placeholder_source;
        _render_preview_image();
        return;
    }
    if (url == preview_target_url) {
        return;  // shown, on its way, or failed: a failed fetch is not repeated for the same address
    }
    // Set before the cache is asked, so the address counts as wanted on both paths and
    // _accept_preview() can compare with it.
    preview_target_url = url;
    // A hit leaves the token as it was. If address A is still being fetched with token 5 and B
    // comes from the cache, A's answer has the right token but is dropped for its address.
    if (const std::optional<QImage> cached = preview_source_cache.find(url)) {
        preview_source_image = *cached;
        _render_preview_image();
        return;
    }
    // The new number makes the answers to all earlier fetches stale, including one for this same
    // address.
    const std::uint64_t token = ++preview_request_token;
    preview_source_image = preview_placeholder_source;
    _render_preview_image();
    preview_loader.fetch(url, token);
}

// Forgetting the address lets the same picture be asked for again later; otherwise
// _request_preview() would take it as already handled and leave the placeholder up.
void PreviewPanel::_show_preview_placeholder()
{
    _follow_preview_area();
    preview_target_url.clear();
    ++preview_request_token;
    preview_source_image = preview_placeholder_source;
    _render_preview_image();
}

// Counts every answer, used or not, but keeps and shows only the one for the current request. Both
// checks matter: the address catches a switch to a cached picture, the token an earlier fetch of
// the same address.
void PreviewPanel::_accept_preview(const QString& url, const QImage& picture, std::uint64_t token)
{
    ++preview_answers;
    if (token != preview_request_token || url != preview_target_url) {
        return;  // the panel has moved on since this fetch started
    }
    // Comes after the check, so a dropped picture doesn't enter the cache.
    preview_source_cache.insert(url, picture);
    preview_source_image = picture;
    _render_preview_image();
}

// Scales the source for the label's present size. It starts from the full source each time, not
// from the last pixmap, so repeated resizing loses no detail. Without a source, such as before a
// placeholder is set, the label stays as it is.
void PreviewPanel::_render_preview_image()
{
    if (preview_source_image.isNull()) {
        return;
    }
    const QSize canvas = preview_canvas_size(preview_image_label->size());
    preview_photo = QPixmap::fromImage(render_preview(preview_source_image, canvas));
    preview_image_label->setPixmap(preview_photo);
}

// Runs its setup once, at the first request or placeholder. Ignoring the size hints prevents a
// loop in which a larger pixmap enlarges the label and so asks for a still larger pixmap.
void PreviewPanel::_follow_preview_area()
{
    if (preview_area_followed) {
        return;
    }
    preview_area_followed = true;
    // The rendering follows the picture area's size; the picture never asks the layout for room.
    preview_image_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview_image_label->installEventFilter(&preview_area_watch);
}

}  // namespace bkf::ui
