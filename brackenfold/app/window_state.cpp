/*
 * Turns the saved JSON object into the geometry a window opens with, and the window's state back
 * into such an object. Members are checked one by one, so a missing or mistyped size falls back to
 * its default while the others still count. The functions keep no state, and reading and writing
 * the file is left to the caller.
 */
#include "app/window_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "app/window_constants.h"

namespace bkf::ui {

namespace {

using Json = nlohmann::ordered_json;

// A number member cut to its whole part, or nothing when missing or not a number.
std::optional<int> whole_number(const Json& state, const char* name)
{
    const auto it = state.find(name);
    if (it == state.end() || !it->is_number() || it->is_boolean()) {
        return std::nullopt;
    }
    const double value = it->get<double>();
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Clamped before the cast, since converting a double outside the range of int is undefined.
    // 812.9 gives 812.
    return static_cast<int>(std::clamp(std::trunc(value), -1e9, 1e9));
}

// Stricter than whole_number: 100.0 counts as missing here.
std::optional<int> integer(const Json& state, const char* name)
{
    const auto it = state.find(name);
    if (it == state.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp<long long>(it->get<long long>(), -1000000000LL, 1000000000LL));
}

// Case and outer blanks do not matter: " Zoomed " counts. A value that is not a string is compared
// as its JSON text, so true or 1 is simply no match.
bool saved_zoomed(const Json& state)
{
    const auto it = state.find("mode");
    if (it == state.end()) {
        return false;
    }
    std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "zoomed";
}

}  // namespace

QString WindowGeometry::text() const
{
    return QStringLiteral("%1x%2+%3+%4").arg(width).arg(height).arg(x).arg(y);
}

// For 700 x 470 on 1920 x 1080, x is (1920 - 700) / 2 = 610 and y is (1080 - 470) / 2 = 305.
WindowGeometry centered_geometry(int w, int h, QSize screen)
{
    const int sw = std::max(screen.width(), w);
    const int sh = std::max(screen.height(), h);
    return {w, h, std::max(0, (sw - w) / 2), std::max(0, (sh - h) / 2)};
}

StartGeometry initial_geometry(const std::optional<Json>& saved, QSize screen)
{
    if (!saved || !saved->is_object() || saved->empty()) {
        return {centered_geometry(APP_FIRST_RUN_WIDTH, APP_FIRST_RUN_HEIGHT, screen), false};
    }
    const Json& state = *saved;
    const int width =
        std::clamp(whole_number(state, "width").value_or(APP_START_WIDTH), APP_MIN_WIDTH, APP_MAX_WIDTH);
    const int height =
        std::clamp(whole_number(state, "height").value_or(APP_START_HEIGHT), APP_MIN_HEIGHT, APP_MAX_HEIGHT);
    const bool zoomed = saved_zoomed(state);
    const int sw = std::max(screen.width(), APP_MIN_WIDTH);
    const int sh = std::max(screen.height(), APP_MIN_HEIGHT);
    const auto x = integer(state, "x");
    const auto y = integer(state, "y");
    // A position needs both members; with one missing the other is dropped and the window is
    // centred.
    if (x && y) {
        // On a 1920 x 1080 screen x ends at 1800 and y at 960, so a corner of 120 pixels stays
        // reachable; negative values become 0.
        return {{width, height, std::clamp(*x, 0, std::max(0, sw - 120)),
                 std::clamp(*y, 0, std::max(0, sh - 120))},
                zoomed};
    }
    return {centered_geometry(width, height, screen), zoomed};
}

Json window_state_to_save(WindowMode mode, const WindowGeometry& geometry,
                          const std::optional<Json>& previous)
{
    if (mode == WindowMode::normal) {
        Json state = Json::object();
        state["width"] = std::max(APP_MIN_WIDTH, geometry.width);
        state["height"] = std::max(APP_MIN_HEIGHT, geometry.height);
        state["x"] = geometry.x;
        state["y"] = geometry.y;
        state["mode"] = "normal";
        return state;
    }
    // The geometry passed in is not used here. Without a previous object only the mode is written,
    // and the next start then takes 760 x 540, centred. Minimised is saved as normal.
    Json state = previous && previous->is_object() ? *previous : Json::object();
    state["mode"] = mode == WindowMode::maximised ? "zoomed" : "normal";
    return state;
}

}  // namespace bkf::ui
