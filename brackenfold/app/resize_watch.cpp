/*
 * Runs the stored callback at each resize event, then lets the event pass on.
 */
#include "app/resize_watch.h"

#include <QEvent>

namespace bkf::ui {

bool ResizeWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && on_resize_) {
        on_resize_();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace bkf::ui
