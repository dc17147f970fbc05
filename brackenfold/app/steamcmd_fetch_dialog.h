// The dialog that offers to fetch Valve's SteamCMD when none is found: it says what is missing,
// where SteamCMD comes from and where it goes, and on "Download SteamCMD" fetches it on a worker
// thread with a percentage. Built anew at each opening and destroyed when closed.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_texts.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace bkf::ui {

class SteamcmdFetchDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 480;
    static constexpr int TEXT_WRAP = 440;

    // Called on the window's thread when the fetch ended: an empty error when SteamCMD is in place.
    using Finished = std::function<void(const QString& error)>;

    // Modal over the whole program. `texts` looks up the user's texts on the window's thread; the
    // worker gets the fetch's sentences from a copy of them taken before it starts.
    SteamcmdFetchDialog(QWidget* parent, const TextLookup& texts, std::string url,
                        std::filesystem::path target, const QIcon& icon, Finished on_finished);
    ~SteamcmdFetchDialog() override;

    QLabel* message_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* yes_button = nullptr;
    QPushButton* no_button = nullptr;

private:
    void start_fetch();

    TextLookup texts_;
    std::string url_;
    std::filesystem::path target_;
    Finished on_finished_;
    // Shared with the worker: a closed dialog stops the fetch.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace bkf::ui
