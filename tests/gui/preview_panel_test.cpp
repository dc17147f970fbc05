// The preview panel in the wide layout: the picture area takes the picture's proportions, and a
// description longer than the room below it scrolls instead of being cut mid-line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app_fixture.h"

namespace bkf::test {
namespace {

class PreviewPanelTest : public AppTest {};

TEST_F(PreviewPanelTest, ALongDescriptionScrollsAndThePictureAreaKeepsItsProportions)
{
    ui::NativeDownloaderApp& app = make_app();
    QString description;
    for (int i = 0; i < 40; ++i) {
        description += QStringLiteral("Sentence number %1 of a long description. ").arg(i);
    }
    for (const QSize size : {QSize(1400, 800), QSize(2560, 1440)}) {
        app.root->resize(size);
        app.root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.root.get()));
        app._apply_snapshot({{"jobId", "j"},
                             {"state", "completed"},
                             {"phaseMessage", "Download completed."},
                             {"item", {{"title", "Long"}, {"description", description.toStdString()}}},
                             {"access", {{"status", "supported"}}}});
        app._layout_widgets();
        QApplication::processEvents();
        ASSERT_NE(app.preview->preview_description_scroll, nullptr);
        EXPECT_TRUE(app.preview->preview_description_scroll->widget()->isAncestorOf(
            app.preview->preview_description_label));
        EXPECT_EQ(app.preview->preview_description_label->text(), description);
        // All of it can be reached: the scroll area's range covers what does not fit, and the text
        // is as wide as the room it has.
        const QScrollBar* bar = app.preview->preview_description_scroll->verticalScrollBar();
        const QWidget* viewport = app.preview->preview_description_scroll->viewport();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return bar->maximum() + viewport->height() >=
                       app.preview->preview_description_label->heightForWidth(viewport->width());
            },
            5000))
            << size.width() << ": " << bar->maximum() << " + " << viewport->height() << " < "
            << app.preview->preview_description_label->heightForWidth(viewport->width()) << "; text "
            << app.preview->preview_description_label->width() << " wide in " << viewport->width();
        EXPECT_LE(app.preview->preview_description_label->width(), viewport->width());
        // The scroll area lies inside the panel, which lies inside the window.
        const QRect panel = app.preview->geometry();
        EXPECT_LE(panel.bottom(), size.height() - 32) << size.width();
        const QRect picture = app.preview->preview_image_label->geometry();
        EXPECT_NEAR(picture.height(), picture.width() * 9 / 16, 8) << size.width();
    }
}

}  // namespace
}  // namespace bkf::test
