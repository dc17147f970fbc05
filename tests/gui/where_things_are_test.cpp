// The window says where things are before the user has to look: the folder downloads go to, shown
// until a download is, and the SteamCMD it prepares from.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "flow_fixture.h"
#include "i18n/text_placeholders.h"
#include "text/path_text.h"
#include "widgets/game_card.h"

namespace bkf::test {
namespace {

class WhereThingsAre : public FlowTest {
protected:
    static QString filled(const ui::NativeDownloaderApp& app, const char* key, const fs::path& path)
    {
        return QString::fromStdString(fill_placeholder(app.t(key).toStdString(), "path", path_to_utf8(path)));
    }
};

TEST_F(WhereThingsAre, TheWindowSaysWhereDownloadsGoUntilADownloadIsShown)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    const QLabel* place = app.download->output_place_label;
    for (const QSize size : {QSize(700, 470), QSize(1000, 600), QSize(1400, 800)}) {
        app.root->resize(size);
        app._layout_widgets();
        EXPECT_TRUE(place->isVisibleTo(app.root.get())) << size.width();
        EXPECT_EQ(place->toolTip(), ui::plain_tool_tip(filled(app, "downloadsGoTo", output_)))
            << size.width();
        // A path too long for the line loses its middle; the start of the sentence and the folder's
        // own name stay.
        EXPECT_TRUE(place->text().startsWith(QStringLiteral("Downloads go to")))
            << place->text().toStdString();
        EXPECT_TRUE(place->text().endsWith(QString::fromStdString(path_to_utf8(output_.filename()))))
            << place->text().toStdString();
        EXPECT_LE(place->fontMetrics().horizontalAdvance(place->text()), place->width());
    }

    choose_language(app, "ja");
    EXPECT_EQ(place->toolTip(), ui::plain_tool_tip(filled(app, "downloadsGoTo", output_)));
    choose_language(app, "en");

    // A download takes the line's place, and gives it back when the field is cleared.
    paste(item_url(DEMO_ITEM));
    ASSERT_TRUE(wait_until_ended());
    EXPECT_FALSE(place->isVisibleTo(app.root.get()));
    QTest::keyClick(app.entry->url_entry, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return place->isVisibleTo(app.root.get()); }, 5000));
}

TEST_F(WhereThingsAre, ThePreparationNamesTheSteamcmdItUses)
{
    ui::NativeDownloaderApp& app = make_ready_app();
    ASSERT_TRUE(app.steamcmd_chosen_folder.has_value());
    EXPECT_EQ(*app.steamcmd_chosen_folder, fs::path(BKF_FAKE_STEAMCMD_DIR));
    // What the status line says while SteamCMD is prepared, in the window's language.
    EXPECT_EQ(app._preparing_text(),
              QStringLiteral("Preparing SteamCMD from %1...").arg(QStringLiteral(BKF_FAKE_STEAMCMD_DIR)));
    choose_language(app, "de");
    EXPECT_EQ(app._preparing_text(), filled(app, "steamCmdPreparingFrom", BKF_FAKE_STEAMCMD_DIR));
    EXPECT_TRUE(app._preparing_text().contains(QStringLiteral("wird vorbereitet")));
}

}  // namespace
}  // namespace bkf::test
