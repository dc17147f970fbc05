// The preview panel of the wide layout: the followed item's picture, title, game and size, access
// line and description. The picture is fetched away from the window thread; a request counter and
// the address asked for make the last request win: a fetch that answers after the panel has moved
// on is neither shown nor cached.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/preview_cache.h"
#include "app/preview_loader.h"
#include "app/resize_watch.h"
#include "engine/required_report.h"

class QCheckBox;
class QLabel;
class QScrollArea;

namespace bkf::ui {

class RequiredItemsView;
class WindowTexts;

class PreviewPanel : public QFrame {
    Q_OBJECT
public:
    PreviewPanel(QWidget* window, const WindowTexts& texts);
    ~PreviewPanel() override;

    // The picture shown while there is none of the item (made from the logo).
    void set_placeholder(const QImage& placeholder);
    // The item's texts and picture from a snapshot.
    void show_snapshot(const nlohmann::ordered_json& snapshot);
    // What the item `item_id` requires, when that item is still shown (see RequiredItemsView).
    void show_required(const std::string& item_id, const RequiredReport& report, bool also_download);
    // The offer to download the missing required items with the item.
    QCheckBox* required_offer() const;
    // The picture area's height, given by the window's layout.
    void set_picture_height(int height);
    // The header in the current language; with no download shown, the panel's idle texts too.
    void retranslate(bool session_shown);

    // Fetches `url` on a worker and shows it when it is still the latest request; a picture
    // fetched before comes from the cache at once, and asking again for the address asked for
    // last does nothing (a failed fetch is not repeated). An empty address shows the placeholder
    // and leaves the request as it was (a snapshot without a picture).
    void _request_preview(const QString& url);
    // Forgets the address asked for (a fetch in flight is dropped when it answers) and shows the
    // placeholder: for a reset of the download panel and for new input in the address field.
    void _show_preview_placeholder();
    // On the window thread, with a fetched picture and the counter value its fetch started with:
    // shown and cached only when the panel still asks for that address with that value.
    void _accept_preview(const QString& url, const QImage& picture, std::uint64_t token);
    // Draws the current picture letterboxed into the picture area (at least 420 x 220); also run
    // whenever the picture area changes size.
    void _render_preview_image();
    void _follow_preview_area();
    // The placeholder and the idle texts.
    void _reset_preview_panel();
    void _update_preview_texts(bool session_shown);

    QLabel* preview_header_label = nullptr;
    QLabel* preview_image_label = nullptr;
    QLabel* preview_title_label = nullptr;
    QLabel* preview_meta_label = nullptr;
    QLabel* preview_access_label = nullptr;
    QLabel* preview_description_label = nullptr;
    QScrollArea* preview_description_scroll = nullptr;  // holds the description, which may be long

    QImage preview_placeholder_source;
    QImage preview_source_image;              // the picture drawn into the picture area
    QString preview_target_url;               // the address the panel wants to show; empty: none
    std::uint64_t preview_request_token = 0;  // +1 for every fetch started and every placeholder reset
    PreviewCache preview_source_cache;        // accepted pictures (scaled by the loader), by address
    QPixmap preview_photo;                    // the rendering shown by preview_image_label
    int preview_answers = 0;                  // fetch results that reached the panel, shown or dropped
    bool preview_area_followed = false;       // the resize watch is on preview_image_label
    ResizeWatch preview_area_watch{[this] { _render_preview_image(); }};
    // Fetches with an HTTP client of its own, reporting to _accept_preview through a queued call.
    PreviewLoader preview_loader{[this](const QString& url, const QImage& picture, std::uint64_t token) {
        _accept_preview(url, picture, token);
    }};

signals:
    // The user ticked or cleared the offer to download the missing required items.
    void also_download_changed(bool on);

private:
    const WindowTexts& texts_;
    RequiredItemsView* required_ = nullptr;
    std::string required_item_;  // the id of the item shown, whose required items may come
};

}  // namespace bkf::ui
