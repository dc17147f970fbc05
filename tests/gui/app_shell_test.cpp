/*
 * Starts the main window on the sandbox of AppTest and checks what the start leaves in its
 * members: pictures, composed background and logo, language list, text lookup and the status after
 * a failed runtime copy. The tests use make_app, except the one that expects the constructor to
 * throw; there app_ stays empty and the fixture has no worker to wait for at the end. The runtime
 * result arrives later from a worker, so its test waits for it with the event loop running.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app_fixture.h"
#include "engine/download_manager.h"
#include "text/path_text.h"
#include "widgets/rounded_button.h"

namespace bkf::test {
namespace {

class AppShellTest : public AppTest {};

TEST_F(AppShellTest, LoadsTheTileTheThreeLogosAndThePreviewPlaceholder)
{
    ui::NativeDownloaderApp& app = make_app();
    EXPECT_EQ(app.background_tile.size(), QSize(380, 380));
    EXPECT_EQ(app.logo_compact_source.size(), QSize(126, 126));
    EXPECT_EQ(app.logo_small_source.size(), QSize(150, 150));
    EXPECT_EQ(app.logo_large_source.size(), QSize(228, 228));
    EXPECT_TRUE(app.logo_large_source.hasAlphaChannel());
    const QImage& placeholder = app.preview_placeholder_source;
    EXPECT_EQ(placeholder.size(), QSize(520, 320));
    // With no alpha channel, the colours below are the picture's own and do not depend on what
    // lies beneath.
    EXPECT_FALSE(placeholder.hasAlphaChannel());
    EXPECT_EQ(placeholder.pixelColor(5, 5), QColor(0x07, 0x0a, 0x0e));
    EXPECT_EQ(placeholder.pixelColor(185, 140), QColor(0x07, 0x0a, 0x0e));  // left of the emblem
    EXPECT_NE(placeholder.pixelColor(260, 140), QColor(0x07, 0x0a, 0x0e));  // the emblem's middle
    EXPECT_EQ(app.preview->preview_source_image, placeholder);
}

TEST_F(AppShellTest, AMissingOrUnreadablePictureEndsTheStartWithItsName)
{
    const fs::path resources = sandbox_ / "resources";
    // The test damages pictures, so it works on a copy and leaves the source tree as it is.
    fs::copy(fs::path(BKF_TEST_SOURCE_DIR) / "resources", resources, fs::copy_options::recursive);
    ui::AppFolders folders = this->folders();
    folders.resource_dir = resources;
    struct Case {
        const char* name;
        const char* file;
        bool remove;  // else replaced by text that is no picture
    };
    for (const Case c :
         {Case{"missing tile", "bg_BKF_1.jpg", true}, Case{"unreadable icon", "icon_BKF_1.ico", false}}) {
        const fs::path picture = resources / "icon" / c.file;
        // The bytes are kept and put back at the end of the round, so the second case fails
        // because of its own picture and not the one missing from the first.
        const std::string kept = read_file(picture);
        if (c.remove) {
            fs::remove(picture);
        } else {
            write_file(picture, "not a picture");
        }
        try {
            // The constructor itself has to throw. The line after it is reached only when it did
            // not, and it records the failure without leaving the loop, so the picture is still
            // restored.
            ui::NativeDownloaderApp app(folders);
            ADD_FAILURE() << c.name << ": the window started";
        } catch (const std::exception& error) {
            // The message must name the file, so that the user can tell which picture is at fault.
            EXPECT_NE(std::string(error.what()).find(c.file), std::string::npos)
                << c.name << ": " << error.what();
        }
        write_file(picture, kept);
    }
}

TEST_F(AppShellTest, APatchOfTheBackgroundMatchesTheWholeBackgroundUnderIt)
{
    ui::NativeDownloaderApp& app = make_app();
    const QImage whole = app._compose_tiled_background(1000, 800, 0, 0);
    struct Patch {
        int x, y;
    };
    // Each patch lies inside the 1000 by 800 whole: the farthest one ends at 910 by 650. Counted
    // in 380-pixel tiles from the corner, the one at 287 runs over a seam, 379 and 381 lie one
    // pixel either side of one, and 760 starts exactly on one.
    for (const Patch p : {Patch{0, 0}, Patch{287, 58}, Patch{379, 381}, Patch{585, 132}, Patch{760, 500}}) {
        const QImage patch = app._compose_tiled_background(150, 150, p.x, p.y);
        EXPECT_EQ(patch, whole.copy(p.x, p.y, 150, 150)) << p.x << "," << p.y;
    }
    // The tile is darkened by the even veil: no pixel is brighter than the tile's own.
    EXPECT_LT(whole.pixelColor(10, 10).lightness(), app.background_tile.pixelColor(10, 10).lightness() + 1);
}

TEST_F(AppShellTest, DrawsTheLogoOverItsPatchOfTheBackground)
{
    ui::NativeDownloaderApp& app = make_app();
    app._render_logo_image(app.logo_compact_source, 287, 58);
    // The same place without the logo, as the measure for both comparisons below.
    const QImage patch = app._compose_tiled_background(126, 126, 287, 58);
    // A fully transparent corner of the logo shows the background, its middle the logo.
    if (app.logo_compact_source.pixelColor(0, 0).alpha() == 0) {
        EXPECT_EQ(app.logo_render_image.pixelColor(0, 0), patch.pixelColor(0, 0));
    }
    // The middle of the 126-pixel logo, where it has to cover the background.
    EXPECT_NE(app.logo_render_image.pixelColor(63, 63), patch.pixelColor(63, 63));
}

TEST_F(AppShellTest, ListsTheLanguagesWithTheirLabelsTheCurrentOneFirst)
{
    ui::NativeDownloaderApp& app = make_app();
    // An assertion, because front on the next line needs a list that is not empty.
    ASSERT_EQ(app.language_values.size(), 16U);
    EXPECT_EQ(app.language_values.front(), app.texts.current_language);
    EXPECT_EQ(app.language_menu->count(), 16);
    EXPECT_EQ(app.language_menu->currentText(), app.language_label_by_code.at(app.texts.current_language));
    // The label is spelt without the tilde and carries the code in brackets, while the English
    // label has no code.
    EXPECT_EQ(app.language_label_by_code.at("es"), QStringLiteral("Espanol (es)"));
    EXPECT_EQ(app.language_label_by_code.at("en"), QStringLiteral("English"));
    // The reverse map must lead from the full label, brackets included, back to the code.
    EXPECT_EQ(app.language_code_by_label.at(QStringLiteral("Deutsch (de)")), "de");
    EXPECT_EQ(app.entry->clear_button->text(), QStringLiteral("X"));
    EXPECT_EQ(app.root->windowTitle(), QStringLiteral("Brackenfold"));
}

TEST_F(AppShellTest, LooksUpTextsInTheCurrentLanguageThenEnglishThenTheKey)
{
    ui::NativeDownloaderApp& app = make_app();
    // Replaces the table of the running window with a single entry. menuPaste is then absent and
    // must come from English, and noSuchKey is in neither table.
    app.texts.current_texts = nlohmann::ordered_json{{"menuCopy", "Kopieren"}};
    EXPECT_EQ(app.t("menuCopy"), QStringLiteral("Kopieren"));
    EXPECT_EQ(app.t("menuPaste"), QStringLiteral("Paste"));
    EXPECT_EQ(app.t("noSuchKey"), QStringLiteral("noSuchKey"));
}

TEST_F(AppShellTest, AFailedRuntimePreparationBecomesTheStatusText)
{
    // BKF_STEAMCMD_DIR names a folder that does not exist, so the copy fails on its worker.
    ui::NativeDownloaderApp& app = make_app();
    // Waiting runs the event loop, which lets the worker's report reach the window. It is an
    // assertion because the error is dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.runtime_error.has_value(); }, 10000));
    EXPECT_FALSE(app.runtime_ready);
    EXPECT_FALSE(app.runtime_error->isEmpty());
    // The engine's sentence is English; the window says it in its own language (Spanish here).
    const QString folder = QString::fromStdString(path_to_utf8(sandbox_ / "no-steamcmd"));
    // The expected start stops just before the accented letter, which keeps the literal plain
    // ASCII.
    EXPECT_TRUE(app.download->status_label->text().startsWith(QStringLiteral("No se encontr")))
        << app.download->status_label->text().toStdString();
    EXPECT_TRUE(app.download->status_label->text().contains(folder))
        << app.download->status_label->text().toStdString();
}

}  // namespace
}  // namespace bkf::test
