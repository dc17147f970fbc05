/*
 * Checks how the main window takes its geometry and mode from window_state.json and when it writes
 * them back. A test that needs a saved state writes the file before make_app, because the geometry
 * is already applied when the constructor returns. It then resizes, minimises, maximises or closes
 * the window and reads the file again.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "app_fixture.h"
#include "storage/settings_file.h"

namespace bkf::test {
namespace {

using Json = nlohmann::ordered_json;

QSize screen()
{
    return QGuiApplication::primaryScreen()->size();
}

// The geometry of a top-level widget leaves out the frame the system draws around it.
QRect window_rect(const ui::NativeDownloaderApp& app)
{
    return app.root->geometry();
}

class AppWindowStateTest : public AppTest {};

TEST_F(AppWindowStateTest, FirstRunAndUnreadableFilesOpenAtTheFirstRunSizeCentred)
{
    const ui::WindowGeometry centred = ui::centered_geometry(700, 470, screen());
    // The null entry stands for no file and must come first, since each round ends with a state
    // file on disk. The others are JSON of the wrong kind, no JSON, and an object without members.
    const char* files[] = {nullptr, "[1, 2]", "abc", "{}"};
    for (const char* content : files) {
        if (content != nullptr) {
            write_file(window_state_path(), content);
        }
        ui::NativeDownloaderApp& app = make_app();
        EXPECT_EQ(window_rect(app), QRect(centred.x, centred.y, 700, 470)) << (content ? content : "no file");
        EXPECT_FALSE(app.pending_window_zoomed);
        // Closing writes a fresh state in place of what could not be read.
        app.root->show();
        app.root->close();
        const auto saved = load_settings_object(window_state_path());
        ASSERT_TRUE(saved) << (content ? content : "no file");
        EXPECT_EQ((*saved)["width"], 700);
        EXPECT_EQ((*saved)["mode"], "normal");
    }
}

TEST_F(AppWindowStateTest, RestoresTheSavedGeometryAndMaximisesWhenSavedZoomed)
{
    save_settings_object(window_state_path(),
                         Json{{"width", 900}, {"height", 640}, {"x", 12}, {"y", 34}, {"mode", "zoomed"}});
    ui::NativeDownloaderApp& app = make_app();
    EXPECT_EQ(window_rect(app), QRect(12, 34, 900, 640));
    EXPECT_TRUE(app.pending_window_zoomed);
    // Maximising waits on a timer, so the saved rectangle is visible first. The next line calls
    // the step directly instead of waiting.
    EXPECT_TRUE(app.restore_mode_after.isActive());
    app._restore_window_mode();
    EXPECT_TRUE(app.root->windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(AppWindowStateTest, ClosingWhileMaximisedKeepsTheLastNormalGeometry)
{
    ui::NativeDownloaderApp& app = make_app();
    app.root->show();
    app.root->setGeometry(40, 50, 800, 500);
    // Records the normal geometry before maximising; the close must keep these numbers and change
    // only the mode.
    app._save_window_state();
    app.root->setWindowState(Qt::WindowMaximized);
    app.root->close();
    EXPECT_EQ(read_file(window_state_path()),
              R"({"width": 800, "height": 500, "x": 40, "y": 50, "mode": "zoomed"})");
}

TEST_F(AppWindowStateTest, ClosingWhileMinimisedWritesNormalAndKeepsTheRest)
{
    save_settings_object(window_state_path(),
                         Json{{"width", 900}, {"height", 640}, {"x", 12}, {"y", 34}, {"mode", "zoomed"}});
    ui::NativeDownloaderApp& app = make_app();
    app.root->show();
    // The saved mode was zoomed, so the "normal" in the file shows that closing rewrote it.
    app.root->setWindowState(Qt::WindowMinimized);
    app.root->close();
    EXPECT_EQ(read_file(window_state_path()),
              R"({"width": 900, "height": 640, "x": 12, "y": 34, "mode": "normal"})");
}

TEST_F(AppWindowStateTest, ASizeChangeSavesOnlyAfterItsQuietPeriodAndRedrawsTheBackgroundOnce)
{
    ui::NativeDownloaderApp& app = make_app();
    app.root->show();
    // Taken after show, so drawing caused by showing is not counted.
    const int redraws = app.background_redraws;
    // Six resizes, the last to 750, which is the width expected in the file.
    for (int width = 700; width < 760; width += 10) {
        app.root->resize(width, 500);
    }
    EXPECT_TRUE(app.window_state_after.isActive());
    EXPECT_TRUE(app.background_after.isActive());
    EXPECT_EQ(app.background_redraws, redraws);  // nothing composed during the resize
    EXPECT_FALSE(std::filesystem::exists(window_state_path()));
    // Saving and redrawing have separate timers, so both are awaited.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !app.background_after.isActive() && std::filesystem::exists(window_state_path()); },
        5000));
    EXPECT_EQ(app.background_redraws, redraws + 1);
    EXPECT_EQ(load_settings_object(window_state_path())->value("width", 0), 750);
}

}  // namespace
}  // namespace bkf::test
