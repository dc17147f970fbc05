// Fixed values of the main window.
#pragma once

#include <chrono>

#include <QColor>
#include <QString>
#include <array>
#include <string_view>

namespace bkf::ui {

inline constexpr int APP_MIN_WIDTH = 620;
inline constexpr int APP_MIN_HEIGHT = 430;
inline constexpr int APP_FIRST_RUN_WIDTH = 700;
inline constexpr int APP_FIRST_RUN_HEIGHT = 470;
inline constexpr int APP_START_WIDTH = 760;
inline constexpr int APP_START_HEIGHT = 540;
inline constexpr int APP_MAX_WIDTH = 2200;
inline constexpr int APP_MAX_HEIGHT = 1600;
inline constexpr int APP_WIDE_BREAKPOINT = 1320;
inline constexpr int DOWNLOAD_DEBOUNCE_MS = 1200;
inline constexpr int UI_POLL_MS = 250;
inline constexpr std::chrono::milliseconds UI_POLL{UI_POLL_MS};
// How long a cancellation waits for the cancelled download's own sentence (what it keeps).
inline constexpr std::chrono::seconds CANCEL_SENTENCE_WAIT{15};
inline constexpr int BACKGROUND_REDRAW_MS = 60;
inline constexpr int WINDOW_STATE_SAVE_MS = 220;
inline constexpr int RESTORE_MODE_MS = 30;
inline constexpr int PREPARE_RUNTIME_MS = 10;
inline constexpr int BACKGROUND_TILE_SIZE = 380;

// The status line's text, and its colour for a failure or a refusal (readable on the dark
// background, and unlike any colour of a success).
inline const QColor STATUS_TEXT{0xef, 0xfc, 0xff};
inline const QColor FAILURE_TEXT{0xff, 0x9a, 0x8a};

inline const QString APP_TITLE = QStringLiteral("Brackenfold");
// The project's web page, opened by the badge in the header.
inline const QString PROJECT_PAGE_URL = QStringLiteral("https://brackenfold.itch.io/");

struct LanguageLabel {
    std::string_view code;
    std::string_view label;
};

// The label of each interface language in the drop-down, the same in every language.
inline constexpr std::array<LanguageLabel, 16> LANGUAGE_LABELS{{
    {"ar", "Arabic (ar)"},
    {"bn", "Bengali (bn)"},
    {"br", "Brazilian (br)"},
    {"de", "Deutsch (de)"},
    {"en", "English"},
    {"es", "Espanol (es)"},
    {"fr", "Francais (fr)"},
    {"hi", "Hindi (hi)"},
    {"id", "Indonesia (id)"},
    {"ja", "Japanese (ja)"},
    {"jv", "Javanese (jv)"},
    {"ko", "Korean (ko)"},
    {"pt", "Portugues (pt)"},
    {"ru", "Russian (ru)"},
    {"sw", "Swahili (sw)"},
    {"zh", "Chinese (zh)"},
}};

}  // namespace bkf::ui
