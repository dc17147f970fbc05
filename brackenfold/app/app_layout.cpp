// Placement of the main window's top-level widgets for its size and for what it shows: the narrow
// layout (centre column only), the medium one (library panel and centre column) and the wide one
// (library, centre column and the preview panel).
#include <algorithm>

#include "app/native_downloader_app.h"
#include "app/window_constants.h"
#include "panels/address_entry.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/queue_panel.h"
#include "panels/session_follower.h"
#include "panels/snapshot_fields.h"
#include "widgets/entry_shell.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"

namespace bkf::ui {

void NativeDownloaderApp::place(QWidget* widget, int x, int y, int w, int h)
{
    // Setting the geometry a widget already has sends no events, so repeated layouts settle.
    if (widget->geometry() != QRect(x, y, w, h)) {
        widget->setGeometry(x, y, w, h);
    }
    widget->show();
    placements_[widget] = {x, y, w, h};
}

void NativeDownloaderApp::hide(QWidget* widget)
{
    widget->hide();
    placements_.erase(widget);
}

std::optional<Placement> NativeDownloaderApp::placement_of(const QWidget* widget) const
{
    const auto it = placements_.find(widget);
    if (it == placements_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool NativeDownloaderApp::_show_open_folder() const
{
    return session->current_snapshot && has_download_folder(*session->current_snapshot);
}

void NativeDownloaderApp::_layout_widgets()
{
    const QSize size = _window_size_for_layout();
    const int W = size.width();
    const int H = size.height();
    const bool session_shown = session->shown();
    const bool download_waiting = pending_download_url.has_value();

    preview_visible = W >= APP_WIDE_BREAKPOINT && H >= 620;
    library_visible = W >= 980 && H >= 520;
    const bool wide = preview_visible;

    place(language_menu, 24, 18, 138, 30);
    place(account_button, 172, 18, 140, 30);

    const int side_panel_w = wide ? std::min(420, std::max(300, W / 4)) : 0;
    const int library_panel_w = wide ? side_panel_w : (W < 1180 ? 258 : 276);
    const int side_panel_h = std::max(250, H - 168);

    if (library_visible) {
        place(library, 24, 122, library_panel_w, side_panel_h);
    } else {
        hide(library);
    }

    int panel_w = 0;
    if (wide) {
        panel_w = side_panel_w;
        place(preview, W - panel_w - 38, 122, panel_w, side_panel_h);
        // The picture area takes the picture's usual proportions (16:9) of the panel's width; the
        // description below it takes the rest, and scrolls.
        const int picture_h = std::clamp((panel_w - 26) * 9 / 16, 120, std::max(120, side_panel_h / 2));
        preview->set_picture_height(picture_h);
        place(preview_credit_frame, W - panel_w - 38, 84, panel_w, 22);
    } else {
        hide(preview_credit_frame);
        hide(preview);
    }

    const bool compact_idle_layout = !wide && !session_shown && !download_waiting;

    const int content_left = library_visible ? 24 + library_panel_w + 28 : 24;
    const int content_right = wide ? W - panel_w - 54 : W - 24;
    const int content_width = std::max(320, content_right - content_left);

    const int entry_width = std::min(content_width, wide ? 1330 : 780);
    const int entry_x = content_left + std::max(0, (content_width - entry_width) / 2);
    const int entry_y = wide ? H - 288 : (compact_idle_layout ? H - 276 : H - 300);
    place(entry->entry_shell, entry_x, entry_y, entry_width, 56);
    entry->set_wide(wide);

    if (_queue_shown()) {
        // The queue takes the logo's place above the field; in a narrow window, the header's
        // badge leaves it the whole width.
        hide(logo_label);
        const int top = wide ? 122 : 64;
        if (library_visible) {
            place(itch_badge, 24, 72, 96, 36);
        } else {
            hide(itch_badge);
        }
        place(queue, content_left, top, content_width, std::max(96, entry_y - 14 - top));
    } else {
        hide(queue);
        place(itch_badge, 24, 72, 96, 36);
        const QImage* logo = &logo_large_source;
        int logo_y = 132;
        if (!wide) {
            const int logo_top = compact_idle_layout ? 58 : 64;
            const int room = entry_y - logo_top - 18;
            logo = room >= 150 + 18 ? &logo_small_source : &logo_compact_source;
            if (room < logo->height()) {
                // Too little height for the smallest logo: a smaller one, so the field never covers it.
                const int side = std::max(1, room);
                if (logo_fitted_source.height() != side) {
                    logo_fitted_source =
                        logo_compact_source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                }
                logo = &logo_fitted_source;
            }
            logo_y = logo_top + std::max(0, (entry_y - logo_top - logo->height() - 18) / 2);
        }
        const int logo_x = content_left + std::max(0, (content_width - logo->width()) / 2);
        _render_logo_image(*logo, logo_x, logo_y);
        place(logo_label, logo_x, logo_y, logo->width(), logo->height());
    }

    const int progress_y = entry_y + 78;
    const int text_width = std::min(entry_width, 1140);
    const int text_x = content_left + std::max(0, (content_width - text_width) / 2);
    if (session_shown || download_waiting) {
        place(download->progress, entry_x, progress_y, entry_width, 20);
        place(download->progress_text_label, entry_x, progress_y + 22, entry_width, 16);
        hide(download->output_place_label);
    } else {
        hide(download->progress);
        hide(download->progress_text_label);
        // Where downloads go, in the progress line's place until there is a download.
        place(download->output_place_label, text_x, progress_y + 8, text_width, 22);
        download->_update_output_place(library->output_root_path);
    }
    const int status_y = progress_y + 42;

    // The status (the phase of a download) shows at every size.
    place(download->status_label, text_x, status_y, text_width, 30);

    int action_y = 0;
    if (wide) {
        hide(download->summary_label);  // the preview panel shows the item's details
        action_y = status_y + 42;
    } else if (!download->summary_text.trimmed().isEmpty()) {
        place(download->summary_label, text_x, status_y + 30, text_width, 28);
        action_y = status_y + 64;
    } else {
        hide(download->summary_label);
        action_y = status_y + 46;
    }

    const bool open_folder = _show_open_folder();
    const int action_width = open_folder ? std::min(entry_width, wide ? 640 : 560) : entry_width;
    const int bottom_gap = wide ? 24 : 40;
    action_y = std::min(action_y, H - 32 - 44 - bottom_gap);
    place(download->action_row, content_left + std::max(0, (content_width - action_width) / 2), action_y,
          action_width, 44);

    place(footer, 0, H - 32, W, 32);
    _fit_text_lines();
}

}  // namespace bkf::ui
