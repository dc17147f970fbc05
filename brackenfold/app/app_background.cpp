// The tiled background behind every widget, the logo drawn over its patch of it, and what a change
// of the window's size or position sets off.
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "app/native_downloader_app.h"
#include "app/window_constants.h"

namespace bkf::ui {

QImage NativeDownloaderApp::_compose_tiled_background(int w, int h, int ox, int oy) const
{
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x09, 0x0c, 0x11));
    QPainter painter(&image);
    const int tile = BACKGROUND_TILE_SIZE;
    const int sx = -(((ox % tile) + tile) % tile);
    const int sy = -(((oy % tile) + tile) % tile);
    for (int y = sy; y < image.height(); y += tile) {
        for (int x = sx; x < image.width(); x += tile) {
            painter.drawImage(x, y, background_tile);
        }
    }
    // An even dark veil, so the tiles stay in the background.
    painter.fillRect(image.rect(), QColor(6, 8, 13, 92));
    return image;
}

void NativeDownloaderApp::_build_background()
{
    background_label = new QLabel(root.get());
    background_label->setFrameShape(QFrame::NoFrame);
    background_label->setGeometry(0, 0, root->width(), root->height());
    _redraw_background();
}

void NativeDownloaderApp::_redraw_background()
{
    background_after.stop();
    const QSize size = _window_size_for_layout();
    ++background_redraws;
    background_label->setGeometry(0, 0, std::max(root->width(), size.width()),
                                  std::max(root->height(), size.height()));
    background_label->setPixmap(
        QPixmap::fromImage(_compose_tiled_background(size.width(), size.height(), 0, 0)));
}

void NativeDownloaderApp::_render_logo_image(const QImage& logo_source, int x, int y)
{
    QImage patch = _compose_tiled_background(logo_source.width(), logo_source.height(), x, y);
    {
        QPainter painter(&patch);
        painter.drawImage(0, 0, logo_source);
    }
    logo_render_image = patch;
    logo_label->setPixmap(QPixmap::fromImage(patch));
}

void NativeDownloaderApp::_on_window_configure()
{
    // The whole background is composed again only once the size has been still for a while.
    background_after.start(BACKGROUND_REDRAW_MS);
    background_label->resize(std::max(background_label->width(), root->width()),
                             std::max(background_label->height(), root->height()));
    _queue_window_state_save();
    _layout_widgets();
}

QSize NativeDownloaderApp::_window_size_for_layout() const
{
    return {std::max(root->width(), APP_MIN_WIDTH), std::max(root->height(), APP_MIN_HEIGHT)};
}

}  // namespace bkf::ui
