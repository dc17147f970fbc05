// The window's size, position and maximised state: read at start, saved while they change.
#include <QGuiApplication>
#include <QScreen>
#include <exception>

#include "app/native_downloader_app.h"
#include "app/window_constants.h"
#include "storage/settings_file.h"

namespace bkf::ui {

namespace {

QSize screen_size(const QWidget* window)
{
    // A null window, or one without a screen, falls back to the primary screen; with no screen at
    // all the minimum window size stands in.
    const QScreen* screen = window != nullptr && window->screen() != nullptr
                                ? window->screen()
                                : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->size() : QSize(APP_MIN_WIDTH, APP_MIN_HEIGHT);
}

}  // namespace

std::optional<nlohmann::ordered_json> NativeDownloaderApp::_load_window_state() const
{
    try {
        return load_settings_object(window_state_path);
    } catch (const std::exception&) {
        // A failed read counts as having no saved state, so startup goes on.
        return std::nullopt;
    }
}

StartGeometry NativeDownloaderApp::_initial_geometry() const
{
    return initial_geometry(_load_window_state(), screen_size(root.get()));
}

void NativeDownloaderApp::_queue_window_state_save()
{
    // Starting a running timer restarts it, so a burst of move and resize events ends in one save.
    window_state_after.start(WINDOW_STATE_SAVE_MS);
}

void NativeDownloaderApp::_save_window_state()
{
    window_state_after.stop();
    const Qt::WindowStates state = root->windowState();
    WindowMode mode = WindowMode::normal;
    // Tested first because Qt can set the minimised and maximised flags together: a maximised
    // window sent to the taskbar counts as minimised.
    if (state.testFlag(Qt::WindowMinimized) || root->isHidden()) {
        mode = WindowMode::minimised;
    } else if (state.testFlag(Qt::WindowMaximized) || state.testFlag(Qt::WindowFullScreen)) {
        mode = WindowMode::maximised;
    }
    // Excludes the window frame, matching the setGeometry call that applies the saved values at
    // start.
    const QRect geometry = root->geometry();
    const WindowGeometry current{geometry.width(), geometry.height(), geometry.x(), geometry.y()};
    try {
        save_settings_object(window_state_path, window_state_to_save(mode, current, _load_window_state()));
    } catch (const std::exception&) {
        // The state is a convenience: a folder that cannot be written keeps the previous file.
    }
}

void NativeDownloaderApp::_restore_window_mode()
{
    if (pending_window_zoomed) {
        // OR-ing keeps the other state flags, so a window already minimised stays so.
        root->setWindowState(root->windowState() | Qt::WindowMaximized);
    }
}

}  // namespace bkf::ui
