// The window's size, position and maximised state between runs: the start geometry read from
// config/window_state.json and the object written back.
#pragma once

#include <QSize>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace bkf::ui {

struct WindowGeometry {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    // The geometry text, e.g. "700x470+610+305".
    QString text() const;
    bool operator==(const WindowGeometry&) const = default;
};

struct StartGeometry {
    WindowGeometry geometry;
    bool zoomed = false;  // maximise shortly after the window appears
};

// w x h centred on a screen of `screen` size (a screen smaller than the window puts it at 0, 0).
WindowGeometry centered_geometry(int w, int h, QSize screen);

// The geometry to open with, from the saved state (nothing, or anything but a non-empty object,
// counts as no state: the first-run size centred).
StartGeometry initial_geometry(const std::optional<nlohmann::ordered_json>& saved, QSize screen);

enum class WindowMode { normal, maximised, minimised };

// What to write: in the normal state the window's own geometry; otherwise the previous object
// (empty when none) with only `mode` set, so a maximised window keeps its last normal geometry.
nlohmann::ordered_json window_state_to_save(WindowMode mode, const WindowGeometry& geometry,
                                            const std::optional<nlohmann::ordered_json>& previous);

}  // namespace bkf::ui
