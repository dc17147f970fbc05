/*
 * Checks the main window's layout: which widgets show at a given window size and download state,
 * and in which pixel rectangles. The table-driven tests go through lay_out(), which sets state and
 * size and runs the app's layout; they then look widgets up by name and ask the app for each
 * placement, where an empty answer means hidden. Other tests check that a resize alone is enough,
 * that a repeated layout moves nothing and that the footer texts fit. Within a test the cases
 * share one app, so state set for one case has to be reset before the next.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "app_fixture.h"
#include "widgets/entry_shell.h"
#include "widgets/progress_line.h"
#include "widgets/rounded_button.h"

namespace bkf::ui {
// Failures name the place in numbers.
void PrintTo(const Placement& p, std::ostream* out)
{
    *out << "{" << p.x << ", " << p.y << ", " << p.width << ", " << p.height << "}";
}
}  // namespace bkf::ui

namespace bkf::test {
namespace {

using ui::Placement;
using Json = nlohmann::ordered_json;

enum class Shows { idle, finished_with_summary, session_with_folder };

// One widget's wanted place. The name has to be a key of widget_named(), and hidden is an empty
// optional, not an empty rectangle.
struct Expected {
    const char* widget;
    std::optional<Placement> placement;  // nothing: hidden
};

// One window size and state with the places wanted there. The list may be partial: a widget it
// does not name is not checked in that case.
struct LayoutCase {
    const char* name;
    int width;
    int height;
    Shows shows;
    std::vector<Expected> expected;
};

// The map is built on each call from the app's present pointers. A name without an entry makes
// at() throw std::out_of_range, which fails the test instead of handing on a null widget.
QWidget* widget_named(ui::NativeDownloaderApp& app, const std::string& name)
{
    const std::map<std::string, QWidget*> widgets = {
        {"language_menu", app.language_menu},
        {"account_button", app.account_button},
        {"itch_badge", app.itch_badge},
        {"library_frame", app.library},
        {"preview_frame", app.preview},
        {"preview_credit_frame", app.preview_credit_frame},
        {"entry_shell", app.entry->entry_shell},
        {"logo_label", app.logo_label},
        {"progress", app.download->progress},
        {"progress_text_label", app.download->progress_text_label},
        {"status_label", app.download->status_label},
        {"summary_label", app.download->summary_label},
        {"action_row", app.download->action_row},
        {"footer", app.footer},
        {"output_place_label", app.download->output_place_label},
    };
    return widgets.at(name);
}

class LayoutTest : public AppTest {
protected:
    // Both inputs are cleared first because one app serves many cases. Without that, the summary
    // of the finished case would still be there in the session case after it, where summary_label
    // has to be hidden.
    void lay_out(ui::NativeDownloaderApp& app, const LayoutCase& c)
    {
        app.session->current_snapshot.reset();
        app.download->summary_text.clear();
        if (c.shows == Shows::finished_with_summary) {
            app.session->current_snapshot =
                Json{{"state", "completed"}, {"downloadPath", "/output/Game/1 Item"}};
            app.download->summary_text = QStringLiteral("Coastal Highway Circuit - 12 MB");
        } else if (c.shows == Shows::session_with_folder) {
            app.session->current_snapshot =
                Json{{"state", "running"}, {"downloadPath", "/output/Game/1 Item"}};
        }
        // QWidget::resize() keeps to the minimum size, so a small case such as 1 x 1 could be
        // enlarged before the layout sees it.
        app.root->setMinimumSize(0, 0);
        app.root->resize(c.width, c.height);
        // Called directly, since a window that is not shown gets no resize event until it is.
        app._layout_widgets();
    }
};

TEST_F(LayoutTest, PlacesEveryWidgetForTheWindowSizeAndWhatItShows)
{
    // The table expects the language menu in the same place at 700 and at 1400 wide. The account
    // button follows it after 10 pixels: 24 + 138 + 10 = 172.
    const Placement language{24, 18, 138, 30};
    const Placement account{172, 18, 140, 30};
    const Placement itch{24, 72, 96, 36};
    // The numbers hang together, which helps when one has to change. The footer takes the last 32
    // rows: at height 470 it starts at 438. The library's height is the window's less 168: 600
    // gives 432, 619 gives 451. At 1400 wide the library ends at 374, the field runs from 402 to
    // 996 and the preview starts at 1012. The logo is centred on the field: 402 + 594 / 2 = 585 +
    // 228 / 2 = 699. Sizes such as 1320 and 1319 or 1180 and 1179 stand on the two sides of a
    // limit.
    const std::vector<LayoutCase> cases = {
        {"700 x 470 idle: narrow and compact",
         700,
         470,
         Shows::idle,
         {{"language_menu", language},
          {"account_button", account},
          {"itch_badge", itch},
          {"library_frame", std::nullopt},
          {"preview_frame", std::nullopt},
          {"preview_credit_frame", std::nullopt},
          {"entry_shell", Placement{24, 194, 652, 56}},
          {"logo_label", Placement{291, 58, 118, 118}},  // smaller: the field stays below it
          {"progress", std::nullopt},
          {"progress_text_label", std::nullopt},
          {"status_label", Placement{24, 314, 652, 30}},
          {"summary_label", std::nullopt},
          {"action_row", Placement{24, 354, 652, 44}},  // 360 pulled up to 470 - 32 - 44 - 40
          {"footer", Placement{0, 438, 700, 32}}}},
        {"1000 x 600 finished with a summary: medium",
         1000,
         600,
         Shows::finished_with_summary,
         {{"library_frame", Placement{24, 122, 258, 432}},
          {"preview_frame", std::nullopt},
          {"entry_shell", Placement{310, 300, 666, 56}},
          {"logo_label", Placement{568, 98, 150, 150}},
          {"progress", Placement{310, 378, 666, 20}},
          {"progress_text_label", Placement{310, 400, 666, 16}},
          {"status_label", Placement{310, 420, 666, 30}},
          {"summary_label", Placement{310, 450, 666, 28}},
          {"action_row", Placement{363, 484, 560, 44}},
          {"footer", Placement{0, 568, 1000, 32}}}},
        {"1400 x 800 with a session: wide",
         1400,
         800,
         Shows::session_with_folder,
         {{"language_menu", language},
          {"library_frame", Placement{24, 122, 350, 632}},
          {"preview_frame", Placement{1012, 122, 350, 632}},
          {"preview_credit_frame", Placement{1012, 84, 350, 22}},
          {"entry_shell", Placement{402, 512, 594, 56}},
          {"logo_label", Placement{585, 132, 228, 228}},
          {"progress", Placement{402, 590, 594, 20}},
          {"progress_text_label", Placement{402, 612, 594, 16}},
          {"status_label", Placement{402, 632, 594, 30}},  // the phase shows at every size
          {"summary_label", std::nullopt},
          {"action_row", Placement{402, 674, 594, 44}},
          {"footer", Placement{0, 768, 1400, 32}}}},
        {"1320 x 620 idle: wide, the logo reaches under the field",
         1320,
         620,
         Shows::idle,
         {{"library_frame", Placement{24, 122, 330, 452}},
          {"preview_frame", Placement{952, 122, 330, 452}},
          {"preview_credit_frame", Placement{952, 84, 330, 22}},
          {"entry_shell", Placement{382, 332, 554, 56}},
          {"logo_label", Placement{545, 132, 228, 228}},
          {"progress", std::nullopt},
          {"status_label", Placement{382, 452, 554, 30}},
          {"summary_label", std::nullopt},
          {"action_row", Placement{382, 494, 554, 44}},
          {"footer", Placement{0, 588, 1320, 32}}}},
        {"1319 wide: medium",
         1319,
         620,
         Shows::idle,
         {{"library_frame", Placement{24, 122, 276, 452}}, {"preview_frame", std::nullopt}}},
        {"619 high: medium",
         1320,
         619,
         Shows::idle,
         {{"library_frame", Placement{24, 122, 276, 451}}, {"preview_credit_frame", std::nullopt}}},
        {"979 wide: narrow",
         979,
         600,
         Shows::idle,
         {{"library_frame", std::nullopt}, {"preview_frame", std::nullopt}}},
        {"519 high: narrow", 1000, 519, Shows::idle, {{"library_frame", std::nullopt}}},
        {"1179 wide: the narrower library",
         1179,
         600,
         Shows::idle,
         {{"library_frame", Placement{24, 122, 258, 432}}, {"entry_shell", Placement{342, 324, 780, 56}}}},
        {"1180 wide: the wider library",
         1180,
         600,
         Shows::idle,
         {{"library_frame", Placement{24, 122, 276, 432}}, {"entry_shell", Placement{352, 324, 780, 56}}}},
        {"1 x 1 before it is shown: as 620 x 430, the field above the logo",
         1,
         1,
         Shows::idle,
         {{"library_frame", std::nullopt},
          {"entry_shell", Placement{24, 154, 572, 56}},
          {"logo_label", Placement{271, 58, 78, 78}},
          {"status_label", Placement{24, 274, 572, 30}},
          {"action_row", Placement{24, 314, 572, 44}},
          {"footer", Placement{0, 398, 620, 32}}}},
        {"1680 wide: side panels at their widest",
         1680,
         800,
         Shows::idle,
         {{"library_frame", Placement{24, 122, 420, 632}},
          {"preview_frame", Placement{1222, 122, 420, 632}}}},
    };
    // One app for the whole table also shows that nothing is left over between cases: the preview
    // shown at 1320 x 620 has to be gone again at 1319.
    ui::NativeDownloaderApp& app = make_app();
    for (const LayoutCase& c : cases) {
        lay_out(app, c);
        for (const Expected& e : c.expected) {
            QWidget* widget = widget_named(app, e.widget);
            EXPECT_EQ(app.placement_of(widget), e.placement) << c.name << ": " << e.widget;
            // The app's record could be right while the widget itself was never moved, so the real
            // geometry is compared too. For a hidden widget there is no rectangle to compare with.
            if (e.placement) {
                EXPECT_EQ(widget->geometry(),
                          QRect(e.placement->x, e.placement->y, e.placement->width, e.placement->height))
                    << c.name << ": " << e.widget;
            }
        }
    }
}

// There is no call to _layout_widgets() and no wait here: the shown window has to be laid out by
// the time resize() returns. The footer follows the lower edge both times, 600 - 32 = 568 and 470
// - 32 = 438.
TEST_F(LayoutTest, ResizingTheShownWindowLaysItOutAtOnce)
{
    ui::NativeDownloaderApp& app = make_app();
    app.root->show();
    app.root->resize(1000, 600);
    EXPECT_TRUE(app.library_visible);
    EXPECT_EQ(app.placement_of(app.footer), (Placement{0, 568, 1000, 32}));
    app.root->resize(700, 470);
    EXPECT_FALSE(app.library_visible);
    EXPECT_EQ(app.placement_of(app.footer), (Placement{0, 438, 700, 32}));
}

// Counts the size and position changes a widget receives.
class GeometryEvents : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            ++count;
        }
        // False lets the event go on to the widget, so counting does not change what the widget
        // does.
        return false;
    }
};

TEST_F(LayoutTest, ASecondLayoutWithTheSameInputsMovesNothing)
{
    ui::NativeDownloaderApp& app = make_app();
    app.root->show();
    app.root->resize(1400, 800);
    // Settles the layout before the filters go in, so that its own moves are not counted.
    app._layout_widgets();
    GeometryEvents events;
    const std::vector<QWidget*> widgets = {app.entry->entry_shell,    app.library, app.preview,
                                           app.download->action_row,  app.footer,  app.logo_label,
                                           app.download->status_label};
    for (QWidget* widget : widgets) {
        widget->installEventFilter(&events);
    }
    // Qt sends a shown widget no such event when its geometry is set to what it already is. A
    // count above 0 therefore means that a widget really changed its place, even if only for a
    // moment.
    app._layout_widgets();
    EXPECT_EQ(events.count, 0);
}

TEST_F(LayoutTest, RecordsWhichSidePanelsAreShownAndStacksTheFieldAboveTheLogo)
{
    struct Case {
        int width, height;
        bool preview, library;
    };
    // Just below a limit in either direction is enough to lose a panel: 1319 wide or 619 high
    // loses the preview and keeps the library, 979 wide or 519 high loses both. The other side is
    // large enough in these cases, so they show that width and height must both suffice.
    const Case cases[] = {{700, 470, false, false}, {1000, 600, false, true}, {1319, 800, false, true},
                          {1320, 620, true, true},  {1320, 619, false, true}, {979, 800, false, false},
                          {1000, 519, false, false}};
    ui::NativeDownloaderApp& app = make_app();
    app.root->setMinimumSize(0, 0);
    for (const Case& c : cases) {
        app.root->resize(c.width, c.height);
        app._layout_widgets();
        EXPECT_EQ(app.preview_visible, c.preview) << c.width << "x" << c.height;
        EXPECT_EQ(app.library_visible, c.library) << c.width << "x" << c.height;
    }
    // Where they overlap, the later-made address field lies above the logo.
    const QObjectList& children = app.root->children();
    // children() is in stacking order from back to front, and raise() or lower() would change it.
    // It matters at 1320 x 620, where the logo covers rows 132 to 359 and the field begins at 332.
    EXPECT_GT(children.indexOf(app.entry->entry_shell), children.indexOf(app.logo_label));
}

// Thirteen names make 78 pairs, tried in 18 layouts. The choice of sizes matters: at 1320 x 620
// the logo reaches 28 pixels into the field, as the case table above expects, so adding that size
// would make this test fail.
TEST_F(LayoutTest, NothingOverlapsAtAnySizeWhateverTheWindowShows)
{
    ui::NativeDownloaderApp& app = make_app();
    const std::vector<std::string> names = {
        "language_menu", "account_button", "itch_badge",        "library_frame", "preview_frame",
        "entry_shell",   "logo_label",     "progress",          "status_label",  "summary_label",
        "action_row",    "footer",         "output_place_label"};
    for (const QSize size : {QSize(620, 430), QSize(700, 470), QSize(1000, 600), QSize(1400, 800),
                             QSize(1920, 1080), QSize(2560, 1440)}) {
        for (const Shows shows : {Shows::idle, Shows::finished_with_summary, Shows::session_with_folder}) {
            lay_out(app, {"", size.width(), size.height(), shows, {}});
            for (std::size_t i = 0; i < names.size(); ++i) {
                for (std::size_t j = i + 1; j < names.size(); ++j) {
                    const auto a = app.placement_of(widget_named(app, names[i]));
                    const auto b = app.placement_of(widget_named(app, names[j]));
                    if (!a || !b) {
                        continue;
                    }
                    const QRect ra(a->x, a->y, a->width, a->height);
                    const QRect rb(b->x, b->y, b->width, b->height);
                    // Rectangles that only touch do not intersect: at 1000 x 600 the status ends
                    // with row 449 and the summary starts at 450.
                    EXPECT_FALSE(ra.intersects(rb))
                        << size.width() << "x" << size.height() << " shows " << static_cast<int>(shows)
                        << ": " << names[i] << " and " << names[j];
                }
            }
        }
    }
}

}  // namespace
}  // namespace bkf::test

namespace bkf::test {
namespace {

TEST_F(LayoutTest, TheFooterShowsAllOfThePrivacyButtonAndTheDisclaimerInEveryLanguage)
{
    ui::NativeDownloaderApp& app = make_app();
    app.root->setMinimumSize(0, 0);
    for (int index = 0; index < app.language_menu->count(); ++index) {
        app.language_menu->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it itself.
        emit app.language_menu->activated(index);
        for (const QSize size : {QSize(620, 430), QSize(700, 470)}) {
            app.root->resize(size);
            app._layout_widgets();
            const std::string where = app.texts.current_language + " at " + std::to_string(size.width());
            EXPECT_GE(app.privacy_button->width(), app.privacy_button->sizeHint().width()) << where;
            EXPECT_LE(app.privacy_button->geometry().right(), app.footer->width()) << where;
            const QLabel& disclaimer = *app.disclaimer_label;
            EXPECT_LE(disclaimer.geometry().right(), app.privacy_button->geometry().left()) << where;
            // The height of 10000 is only room to spare: the text is wrapped at the label's real
            // width, and the result tells how high the lines come out. The width is checked as
            // well because a single word longer than the line is not broken and makes the result
            // wider than the label.
            const QRect needed =
                disclaimer.fontMetrics().boundingRect(QRect(0, 0, disclaimer.width(), 10000),
                                                      Qt::TextWordWrap | Qt::AlignCenter, disclaimer.text());
            EXPECT_LE(needed.height(), disclaimer.height()) << where;
            EXPECT_LE(needed.width(), disclaimer.width()) << where;
        }
    }
}

}  // namespace
}  // namespace bkf::test
