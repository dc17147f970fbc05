// The items a Workshop item requires, under its preview: one row each (title, game, size, and how
// the library holds it), and the offer to download the missing ones with the item. The rows sit in
// the preview's scrolling text; the offer stays in view under the access line. The panel that
// holds them places both; the window answers the offer.
#pragma once

#include <QString>
#include <QWidget>

#include "engine/required_report.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace bkf::ui {

class WindowTexts;

class RequiredItemsView : public QWidget {
    Q_OBJECT
public:
    // The rows are children of this widget; the offer is a child of `offer_parent`, which places it.
    RequiredItemsView(QWidget* parent, QWidget* offer_parent, const WindowTexts& texts);

    // The rows of `report` (hidden when it lists nothing) and, when it has items to fetch, the
    // offer, ticked as the user last chose.
    void show_report(const RequiredReport& report, bool also_download);
    // No rows and no offer: another item is shown, or none.
    void clear();
    void retranslate();
    // The offer's check box; it lives in the holding panel's layout, not in this widget.
    QCheckBox* offer() const { return offer_; }

signals:
    // The user ticked or cleared the offer.
    void also_download_changed(bool on);

private:
    void fill_rows();
    QString standing_text(const RequiredItem& item) const;

    const WindowTexts& texts_;
    QLabel* header_ = nullptr;
    QLabel* note_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QCheckBox* offer_ = nullptr;
    RequiredReport report_;
};

}  // namespace bkf::ui
