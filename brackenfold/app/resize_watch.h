// Calls a function whenever a watched widget changes size (installed as its event filter).
#pragma once

#include <QObject>
#include <functional>

namespace bkf::ui {

class ResizeWatch : public QObject {
    Q_OBJECT
public:
    explicit ResizeWatch(std::function<void()> on_resize) : on_resize_(std::move(on_resize)) {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> on_resize_;
};

}  // namespace bkf::ui
