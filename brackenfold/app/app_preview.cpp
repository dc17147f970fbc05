// The item preview: the picture of the followed item, fetched away from the window thread. A
// request counter and the address asked for make the last request win: a fetch that answers after
// the window has moved on is neither shown nor cached.
#include "app/native_downloader_app.h"
#include "app/preview_render.h"

namespace bkf::ui {

void NativeDownloaderApp::_request_preview(const QString& url)
{
    _follow_preview_area();
    if (url.isEmpty()) {
        // A snapshot without a picture: the placeholder, the request stays as it was.
        preview_source_image = preview_placeholder_source;
        _render_preview_image();
        return;
    }
    if (url == preview_target_url) {
        return;  // shown, on its way, or failed: a failed fetch is not repeated for the same address
    }
    preview_target_url = url;
    if (const std::optional<QImage> cached = preview_source_cache.find(url)) {
        preview_source_image = *cached;
        _render_preview_image();
        return;
    }
    const std::uint64_t token = ++preview_request_token;
    preview_source_image = preview_placeholder_source;
    _render_preview_image();
    preview_loader.fetch(url, token);
}

void NativeDownloaderApp::_show_preview_placeholder()
{
    _follow_preview_area();
    preview_target_url.clear();
    ++preview_request_token;
    preview_source_image = preview_placeholder_source;
    _render_preview_image();
}

void NativeDownloaderApp::_accept_preview(const QString& url, const QImage& picture, std::uint64_t token)
{
    ++preview_answers;
    if (token != preview_request_token || url != preview_target_url) {
        return;  // the window has moved on since this fetch started
    }
    preview_source_cache.insert(url, picture);
    preview_source_image = picture;
    _render_preview_image();
}

void NativeDownloaderApp::_render_preview_image()
{
    if (preview_source_image.isNull() || preview_image_label == nullptr) {
        return;
    }
    const QSize canvas = preview_canvas_size(preview_image_label->size());
    preview_photo = QPixmap::fromImage(render_preview(preview_source_image, canvas));
    preview_image_label->setPixmap(preview_photo);
}

void NativeDownloaderApp::_follow_preview_area()
{
    if (preview_image_label == nullptr || preview_area_followed) {
        return;
    }
    preview_area_followed = true;
    // The rendering follows the picture area's size; the picture never asks the layout for room.
    preview_image_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview_image_label->installEventFilter(&preview_area_watch);
}

}  // namespace bkf::ui
