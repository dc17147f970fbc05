/*
 * Checks both halves of remembering the window: turning saved JSON and a screen size into a start
 * geometry, and turning the current mode and geometry into the JSON to save. Saved values are
 * treated as unreliable on the way in, so missing, mistyped and out-of-range ones are in the
 * table. The output of the second half has the same keys that the first half reads.
 */
#include <gtest/gtest.h>

#include "app/window_state.h"

namespace bkf::ui {
namespace {

using Json = nlohmann::ordered_json;

struct StartCase {
    const char* name;
    std::optional<Json> saved;
    QSize screen;
    // Width, height, x and y in the form "700x470+610+305".
    QString geometry;
    bool zoomed;
};

// With nothing saved, an empty object or an array, the size is 700x470; an object with any content
// falls back to 760x540 for a size it lacks or holds as text. Centring halves the space left:
// (1920 - 700) / 2 = 610 and (1080 - 470) / 2 = 305.
TEST(InitialGeometry, ClampsTheSavedSizeAndPositionOrCentresTheWindow)
{
    // A position counts only when x and y are both whole numbers; otherwise both are centred. Far
    // values stop 120 short of the screen's edge, 1800 and 960 here, and negative ones become 0,
    // as does the -100 that centring 1000 on 800 would give.
    const StartCase cases[] = {
        {"first run", std::nullopt, {1920, 1080}, QStringLiteral("700x470+610+305"), false},
        {"empty object", Json::object(), {1920, 1080}, QStringLiteral("700x470+610+305"), false},
        {"an array", Json::array({1, 2}), {1920, 1080}, QStringLiteral("700x470+610+305"), false},
        {"only zoomed", Json{{"mode", "zoomed"}}, {1920, 1080}, QStringLiteral("760x540+580+270"), true},
        {"zoomed in any case with blanks",
         Json{{"mode", " ZOOMED "}},
         {1920, 1080},
         QStringLiteral("760x540+580+270"),
         true},
        {"another mode is normal",
         Json{{"mode", "iconic"}},
         {1920, 1080},
         QStringLiteral("760x540+580+270"),
         false},
        {"size clamped",
         Json{{"width", 5000}, {"height", 100}, {"x", 10}, {"y", 20}},
         {1920, 1080},
         QStringLiteral("2200x430+10+20"),
         false},
        {"fractional size cut",
         Json{{"width", 800.9}, {"height", "tall"}},
         {1920, 1080},
         QStringLiteral("800x540+560+270"),
         false},
        {"position below zero",
         Json{{"width", 700}, {"height", 500}, {"x", -50}, {"y", -1}},
         {1920, 1080},
         QStringLiteral("700x500+0+0"),
         false},
        {"position beyond the screen",
         Json{{"width", 700}, {"height", 500}, {"x", 99999}, {"y", 99999}},
         {1920, 1080},
         QStringLiteral("700x500+1800+960"),
         false},
        {"x without y is centred",
         Json{{"width", 700}, {"height", 500}, {"x", 40}},
         {1920, 1080},
         QStringLiteral("700x500+610+290"),
         false},
        {"fractional position is centred",
         Json{{"width", 700}, {"height", 500}, {"x", 4.5}, {"y", 3}},
         {1920, 1080},
         QStringLiteral("700x500+610+290"),
         false},
        {"screen smaller than the window",
         Json{{"width", 1000}, {"height", 700}},
         {800, 600},
         QStringLiteral("1000x700+0+0"),
         false},
    };
    for (const StartCase& c : cases) {
        const StartGeometry start = initial_geometry(c.saved, c.screen);
        EXPECT_EQ(start.geometry.text(), c.geometry) << c.name;
        EXPECT_EQ(start.zoomed, c.zoomed) << c.name;
    }
}

TEST(WindowStateToSave, WritesTheNormalGeometryOrKeepsThePreviousOneWithTheMode)
{
    const Json previous = {{"width", 900}, {"height", 600}, {"x", 5}, {"y", 6}, {"mode", "normal"}};
    // Differs from the previous state in every field, so any of its numbers in a maximised or
    // minimised result would show at once.
    const WindowGeometry now{1910, 1050, 0, 0};
    // Compared as text, which also fixes the order of the keys, since ordered_json keeps them as
    // inserted.
    EXPECT_EQ(window_state_to_save(WindowMode::normal, {700, 470, 610, 305}, previous).dump(),
              R"({"width":700,"height":470,"x":610,"y":305,"mode":"normal"})");
    // The size is raised to the minimum of 620x430, but the negative position is saved as it is;
    // initial_geometry moves it to 0 at the next start.
    EXPECT_EQ(window_state_to_save(WindowMode::normal, {300, 200, -8, -9}, std::nullopt).dump(),
              R"({"width":620,"height":430,"x":-8,"y":-9,"mode":"normal"})");
    EXPECT_EQ(window_state_to_save(WindowMode::maximised, now, previous).dump(),
              R"({"width":900,"height":600,"x":5,"y":6,"mode":"zoomed"})");
    // Minimised is saved as "normal", with the earlier geometry kept.
    EXPECT_EQ(window_state_to_save(WindowMode::minimised, now, previous).dump(),
              R"({"width":900,"height":600,"x":5,"y":6,"mode":"normal"})");
    // Only the mode is added: an incomplete earlier state is not filled up from the current
    // geometry.
    EXPECT_EQ(window_state_to_save(WindowMode::maximised, now, Json{{"x", 1}}).dump(),
              R"({"x":1,"mode":"zoomed"})");
    EXPECT_EQ(window_state_to_save(WindowMode::maximised, now, std::nullopt).dump(), R"({"mode":"zoomed"})");
}

}  // namespace
}  // namespace bkf::ui
