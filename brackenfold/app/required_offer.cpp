#include "app/required_offer.h"

#include <exception>
#include <memory>

#include "app/background_jobs.h"
#include "engine/download_manager.h"
#include "engine/download_session.h"
#include "storage/settings_file.h"

namespace bkf::ui {

namespace {

constexpr const char* CHOICE_KEY = "alsoDownloadRequired";

}  // namespace

RequiredOffer::RequiredOffer(DownloadManager& manager, BackgroundJobs& jobs,
                             std::filesystem::path choices_file)
    : manager_(manager), jobs_(jobs), choices_file_(std::move(choices_file))
{
    if (const auto saved = load_settings_object(choices_file_)) {
        const auto choice = saved->find(CHOICE_KEY);
        also_download_ = choice != saved->end() && choice->is_boolean() && choice->get<bool>();
    }
}

void RequiredOffer::follow(const std::string& item_id, bool details_in, bool ended)
{
    if (item_id != shown_) {
        shown_ = item_id;
        asked_with_details_ = false;
        asked_after_end_ = false;
        report_ = {};
        ++request_;  // an answer about the item shown before is dropped
    }
    if (shown_.empty()) {
        return;
    }
    if (details_in && !asked_with_details_) {
        asked_with_details_ = true;
        ask(shown_);
    } else if (ended && asked_with_details_ && !asked_after_end_) {
        asked_after_end_ = true;  // what the download brought is in the library now
        ask(shown_);
    }
}

void RequiredOffer::forget()
{
    follow({}, false, false);
}

void RequiredOffer::ask(const std::string& item_id)
{
    const std::uint64_t request = ++request_;
    auto report = std::make_shared<RequiredReport>();
    DownloadManager* manager = &manager_;
    jobs_.run(
        [manager, item_id, report] {
            try {
                *report = manager->required_items_of({item_id});
            } catch (const std::exception&) {
                report->incomplete = true;
            }
        },
        [this, request, item_id, report] {
            if (request != request_) {
                return;  // another item is shown, or a newer answer is on its way
            }
            report_ = *report;
            emit report_ready(item_id, report_, also_download_);
            if (also_download_) {
                queue_to_fetch();  // the offer shows ticked: what it names comes along
            }
        });
}

void RequiredOffer::set_also_download(bool on)
{
    also_download_ = on;
    try {
        save_settings_object(choices_file_, nlohmann::ordered_json{{CHOICE_KEY, on}});
    } catch (const std::exception& failure) {
        emit choice_not_saved(QString::fromUtf8(failure.what()));
    }
    if (on) {
        queue_to_fetch();
    }
    // Cleared, what was queued stays queued: it may already run.
}

void RequiredOffer::queue_to_fetch()
{
    std::vector<QueueEntry> entries;
    for (const RequiredItem& item : report_.to_fetch()) {
        QueueEntry entry{item.id, workshop_item_url(item.id)};
        entry.details = {item.title, item.app_id, item.game, item.bytes};
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        return;
    }
    // Queueing writes the queue's file and may start a download: on a worker.
    auto added = std::make_shared<std::size_t>(0);
    DownloadManager* manager = &manager_;
    jobs_.run([manager, entries = std::move(entries), added] { *added = manager->queue_downloads(entries); },
              [this, added] {
                  if (*added > 0) {
                      emit queued(static_cast<int>(*added));
                  }
              });
}

}  // namespace bkf::ui
