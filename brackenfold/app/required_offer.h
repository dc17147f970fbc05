// The window's side of required items: asks the manager (on a worker) what the shown item
// requires once its details are in, and again when its download ends (the library has changed);
// keeps the user's choice of downloading the missing ones with the item (config/window_choices.json,
// {"alsoDownloadRequired": true|false}); and queues them when the user ticks the offer, and, with
// the offer ticked, as soon as an answer names any (an item the window follows from the queue
// brings its required items too). The last request wins: an answer about an item no longer shown
// is dropped.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/required_report.h"

namespace bkf {
class DownloadManager;
}

namespace bkf::ui {

class BackgroundJobs;

class RequiredOffer : public QObject {
    Q_OBJECT
public:
    RequiredOffer(DownloadManager& manager, BackgroundJobs& jobs, std::filesystem::path choices_file);

    // The item shown: its id, whether Steam's details of it are in, and whether its download has
    // ended. Asks for its required items when the details come in and when the download ends.
    void follow(const std::string& item_id, bool details_in, bool ended);
    // Nothing is shown.
    void forget();

    // Whether the user chose to download the missing required items with an item.
    bool also_download() const { return also_download_; }
    // Keeps the choice; ticked, the shown item's missing required items are queued now.
    void set_also_download(bool on);

signals:
    void report_ready(const std::string& item_id, const bkf::RequiredReport& report, bool also_download);
    // The required items queued by the offer (none queued: not sent).
    void queued(int count);
    // The choice could not be saved (it holds until the program ends).
    void choice_not_saved(const QString& error);

private:
    void ask(const std::string& item_id);
    // Queues, on a worker, the items the latest answer says to fetch (those already waiting or
    // running are left as they are).
    void queue_to_fetch();

    DownloadManager& manager_;
    BackgroundJobs& jobs_;
    std::filesystem::path choices_file_;
    bool also_download_ = false;
    std::string shown_;  // the item shown
    bool asked_with_details_ = false;
    bool asked_after_end_ = false;
    std::uint64_t request_ = 0;  // +1 per request: only the latest answer is taken
    RequiredReport report_;      // the latest answer about the shown item
};

}  // namespace bkf::ui
