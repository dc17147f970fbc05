/*
 * Builds one row per required item from a report, and the check box that offers to download the
 * missing ones. The report is stored first, then fill_rows replaces the row widgets, and
 * retranslate writes the texts and decides what is visible. As both come from the stored report, a
 * change of language needs only that last step.
 */
#include "panels/required_items_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "i18n/plural_forms.h"
#include "i18n/text_placeholders.h"
#include "panels/window_texts.h"
#include "text/text_helpers.h"
#include "widgets/panel_style.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {

namespace {

const QString SEPARATOR = QStringLiteral(" | ");

QString qt_text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The colour of a row's standing: what needs the user's attention stands out.
const char* standing_colour(RequiredStanding standing)
{
    switch (standing) {
        case RequiredStanding::in_library:
            return "#7fd9a0";
        case RequiredStanding::update_available:
            return "#f2c94c";
        case RequiredStanding::missing:
            return "#1ce4f2";
        case RequiredStanding::unavailable:
            // Leaves the switch for the return below, which also serves a value outside the listed
            // ones.
            break;
    }
    return "#ff8a80";
}

}  // namespace

RequiredItemsView::RequiredItemsView(QWidget* parent, QWidget* offer_parent, const WindowTexts& texts)
    : QWidget(parent), texts_(texts)
{
    setObjectName(QStringLiteral("requiredItems"));
    header_ =
        make_label(this, "#081117", "#effcff", ui_font(9, FontStyle::bold), Qt::AlignLeft | Qt::AlignVCenter);
    note_ = make_label(this, "#081117", "#99b9c5", ui_font(9), Qt::AlignLeft | Qt::AlignVCenter);
    note_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(3);
    layout->addWidget(header_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    layout->addLayout(rows_);
    layout->addWidget(note_);

    // A child of the other parent and in no layout here: whoever holds this view has to place it
    // through offer().
    offer_ = new QCheckBox(offer_parent);
    offer_->setObjectName(QStringLiteral("alsoDownloadRequired"));
    offer_->setFont(ui_font(9, FontStyle::bold));
    // The box is drawn in the panel's colours (the style's own is dark on dark here); focus rings
    // the whole offer.
    offer_->setStyleSheet(QStringLiteral(
        "QCheckBox { color: #1ce4f2; background: #081117; spacing: 7px; padding: 2px;"
        " border: 1px solid transparent; border-radius: 3px; }"
        "QCheckBox:focus { border-color: #effcff; }"
        "QCheckBox::indicator { width: 12px; height: 12px; border: 2px solid #1ce4f2; border-radius: 2px;"
        " background: #081117; }"
        "QCheckBox::indicator:checked { background: #1ce4f2; }"));
    // clicked, unlike toggled, is not sent by setChecked, so ticking the box in show_report is not
    // reported back as the user's choice.
    connect(offer_, &QCheckBox::clicked, this, &RequiredItemsView::also_download_changed);
    // Last, because it goes through retranslate, which uses every widget made above.
    clear();
}

void RequiredItemsView::show_report(const RequiredReport& report, bool also_download)
{
    report_ = report;
    // Must come before retranslate, which pairs row i with item i of the stored report and writes
    // into the labels made here.
    fill_rows();
    offer_->setChecked(also_download);
    retranslate();
}

void RequiredItemsView::clear()
{
    report_ = {};
    fill_rows();
    retranslate();
}

void RequiredItemsView::retranslate()
{
    header_->setText(texts_.t("requiredTitle"));
    note_->setText(texts_.t("requiredIncomplete"));
    // Shown only for an incomplete report, even one that lists no items at all.
    note_->setVisible(report_.incomplete);
    const std::vector<RequiredItem> fetched = report_.to_fetch();
    offer_->setVisible(!fetched.empty());
    const auto count = static_cast<std::int64_t>(fetched.size());
    // The count picks the plural form of the current language, so 1 and 3 may use different texts;
    // the number and total size are filled in afterwards.
    std::string offer = texts_.t(plural_key("requiredAlso", texts_.current_language, count)).toStdString();
    offer = fill_placeholder(offer, "count", std::to_string(count));
    offer = fill_placeholder(offer, "size", format_bytes(static_cast<double>(report_.bytes_to_fetch())));
    offer_->setText(qt_text(offer));
    // The rows' standings are texts too.
    for (int i = 0; i < rows_->count() && i < static_cast<int>(report_.items.size()); ++i) {
        // Part 0 of a row is the name and part 1 the standing, as fill_rows adds them; the cast to
        // QLabel relies on that order.
        if (auto* standing = rows_->itemAt(i)->layout()->itemAt(1)->widget()) {
            static_cast<QLabel*>(standing)->setText(
                standing_text(report_.items[static_cast<std::size_t>(i)]));
        }
    }
    // An empty report that is complete hides the whole view, heading included.
    setVisible(!report_.items.empty() || report_.incomplete);
}

void RequiredItemsView::fill_rows()
{
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget. Without the inner loop the old labels would stay on screen as children of this view.
    while (QLayoutItem* row = rows_->takeAt(0)) {
        if (QLayout* inner = row->layout()) {
            while (QLayoutItem* part = inner->takeAt(0)) {
                delete part->widget();
                delete part;
            }
        }
        // The row is itself the inner layout, so this one delete frees both.
        delete row;
    }
    for (const RequiredItem& item : report_.items) {
        // An item without a title goes by its id. With a title, a game and 0 bytes the row reads
        // title | game, since an unknown part is left out along with its separator.
        QStringList parts{item.title.empty() ? qt_text(item.id) : qt_text(item.title)};
        if (!item.game.empty()) {
            parts << qt_text(item.game);
        }
        if (item.bytes > 0) {
            parts << qt_text(format_bytes(static_cast<double>(item.bytes)));
        }
        auto* name = make_label(this, "#081117", "#cfe8ef", ui_font(9), Qt::AlignLeft | Qt::AlignVCenter);
        name->setText(parts.join(SEPARATOR));
        name->setWordWrap(true);
        name->setObjectName(QStringLiteral("requiredItem") + qt_text(item.id));
        // Made without text: retranslate fills it in, so the wording is chosen in one place.
        auto* standing = make_label(this, "#081117", standing_colour(item.standing),
                                    ui_font(9, FontStyle::bold), Qt::AlignRight | Qt::AlignVCenter);
        standing->setObjectName(QStringLiteral("requiredStanding") + qt_text(item.id));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(name, 1);
        // Keeps the standing level with the first line when a long name wraps.
        row->addWidget(standing, 0, Qt::AlignTop);
        rows_->addLayout(row);
    }
}

QString RequiredItemsView::standing_text(const RequiredItem& item) const
{
    switch (item.standing) {
        case RequiredStanding::in_library:
            return texts_.t("requiredInLibrary");
        case RequiredStanding::update_available:
            return texts_.t("requiredUpdate");
        case RequiredStanding::missing:
            return texts_.t("requiredMissing");
        case RequiredStanding::unavailable:
            break;
    }
    // For an unavailable item its access value is itself the key of the text, so each such value
    // needs an entry among the window's texts.
    return texts_.t(item.access);
}

}  // namespace bkf::ui
