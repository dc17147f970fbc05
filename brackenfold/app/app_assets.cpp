// The window's pictures: the background tile, the logo in three sizes and the preview placeholder.
#include <QImageReader>
#include <QPainter>
#include <stdexcept>

#include "app/native_downloader_app.h"
#include "app/path_text_qt.h"
#include "app/window_constants.h"
#include "text/path_text.h"

namespace bkf::ui {

namespace {

// The image in `path`; for an icon file, its largest image. Throws with the file's name.
QImage read_image(const std::filesystem::path& path)
{
    QImageReader reader(qt_path(path));
    QImage best;
    int index = 0;
    // The first image is read before any jump, so a single-image file works too; at most 64 are
    // tried, and unreadable ones are skipped.
    do {
        QImage image = reader.read();
        // Areas are compared strictly, so the first of two equally large images stays.
        if (!image.isNull() &&
            (best.isNull() || image.width() * image.height() > best.width() * best.height())) {
            best = image;
        }
        ++index;
    } while (reader.jumpToNextImage() && index < 64);
    if (best.isNull()) {
        throw std::runtime_error("Could not read the picture " + path_to_utf8(path) + ": " +
                                 reader.errorString().toStdString());
    }
    return best;
}

// Gives exactly w by h, stretching a picture of other proportions.
QImage scaled(const QImage& image, int w, int h)
{
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// A picture that can't be read makes read_image throw, and the exception leaves this method with
// the later members unset.
void NativeDownloaderApp::_load_assets()
{
    const std::filesystem::path icons = resource_dir / "icon";
    // _compose_tiled_background steps by this same constant, so a tile of another size would leave
    // gaps or overlap.
    background_tile = scaled(read_image(icons / "bg_BKF_1.jpg").convertToFormat(QImage::Format_RGB32),
                             BACKGROUND_TILE_SIZE, BACKGROUND_TILE_SIZE);
    const QImage logo =
        read_image(icons / "icon_BKF_1.ico").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // _layout_widgets shrinks this one further when even 126 pixels don't fit.
    logo_compact_source = scaled(logo, 126, 126);
    logo_small_source = scaled(logo, 150, 150);
    logo_large_source = scaled(logo, 228, 228);
    logo_render_image = QImage();
    preview_placeholder_source = _build_preview_placeholder(logo);
}

QImage NativeDownloaderApp::_build_preview_placeholder(const QImage& logo) const
{
    QImage placeholder(520, 320, QImage::Format_RGB32);
    placeholder.fill(QColor(0x07, 0x0a, 0x0e));
    QPainter painter(&placeholder);
    // Centred across, (520 - 140) / 2 = 190, but above the middle: 70 pixels over the logo, 110
    // under it.
    painter.drawImage(QPoint((520 - 140) / 2, 70), scaled(logo, 140, 140));
    return placeholder;
}

}  // namespace bkf::ui
