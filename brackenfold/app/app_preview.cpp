// The item preview: the picture of the followed item, fetched away from the window thread.
#include "app/native_downloader_app.h"

namespace bkf::ui {

void NativeDownloaderApp::_request_preview(const QString& url)
{
    if (url.isEmpty()) {
        _show_preview_placeholder();
    }
}

void NativeDownloaderApp::_show_preview_placeholder()
{
    preview_source_image = preview_placeholder_source;
}

}  // namespace bkf::ui
