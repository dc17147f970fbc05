// Workshop links dragged onto the window from a browser or a file manager (a `text/uri-list` or
// plain text): while they are over the window the address field's edge is lit, as the place they
// land; dropped, they are handed on as one text, as a paste of them would be. A drag that names no
// Workshop item is refused (the cursor says so).
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMimeData;
class QWidget;

namespace bkf::ui {

class EntryShell;

// The addresses a drag carries, separated by spaces; empty when none of them names an item.
QString dropped_addresses(const QMimeData* data);

class LinkDrop : public QObject {
    Q_OBJECT
public:
    // Takes the drops of `window` (and of its children that take none themselves).
    LinkDrop(QWidget* window, EntryShell* shell, std::function<void(const QString&)> take);
    // A drag with addresses is over the window now.
    bool dragging() const { return dragging_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set_dragging(bool dragging);

    QWidget* window_;
    EntryShell* shell_;
    std::function<void(const QString&)> take_;
    bool dragging_ = false;
    bool shell_was_focused_ = false;
};

}  // namespace bkf::ui
