/*
 * Filters the window's drag events and hands dropped addresses on as one text. Each enter or move
 * checks the carried data again, lights the shell's edge when it names an item, and accepts or
 * refuses the drag. A leave or drop puts the edge back, and a drop then passes its text to the
 * callback.
 */
#include "widgets/link_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "engine/address_list.h"
#include "engine/download_session.h"
#include "widgets/entry_shell.h"

namespace bkf::ui {

QString dropped_addresses(const QMimeData* data)
{
    if (data == nullptr) {
        return {};
    }
    QStringList pieces;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            pieces << url.toString();
        }
    } else if (data->hasText()) {
        // Turns line breaks and runs of blanks into single spaces, the separator also used between
        // URLs.
        pieces << data->text().simplified();
    }
    const QString text = pieces.join(QLatin1Char(' ')).trimmed();
    // The list is parsed only to see whether it names an item; the text itself is returned whole.
    if (text.isEmpty() || read_address_list(text.toStdString(), community_base_url()).items.empty()) {
        return {};
    }
    return text;
}

LinkDrop::LinkDrop(QWidget* window, EntryShell* shell, std::function<void(const QString&)> take)
    : QObject(window), window_(window), shell_(shell), take_(std::move(take))
{
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
}

void LinkDrop::set_dragging(bool dragging)
{
    if (dragging == dragging_) {
        return;
    }
    if (dragging) {
        // Saved before the edge is lit, since focused() would then report the drag's own
        // highlight. The early return above keeps repeated moves from overwriting it.
        shell_was_focused_ = shell_->focused();
    }
    dragging_ = dragging;
    shell_->set_focused(dragging || shell_was_focused_);
}

bool LinkDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const bool wanted = !dropped_addresses(drag->mimeData()).isEmpty();
            set_dragging(wanted);
            if (wanted) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            set_dragging(false);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // Qt sends no DragLeave after a drop, so the highlight has to end here.
            set_dragging(false);
            const QString text = dropped_addresses(drop->mimeData());
            if (text.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            if (take_) {
                take_(text);
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace bkf::ui
