#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGlyphRun>
#include <QTextLayout>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "test_fixtures.h"
#include "widgets/ui_fonts.h"

namespace bkf::ui {
namespace {

// Whether Qt, after its font fallback, draws some character of `text` in `font` as the font's
// "missing" box (glyph index 0).
bool has_missing_glyph(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) {
                return true;
            }
        }
    }
    return false;
}

// The characters of `text` without a glyph, named by code point (for the failure message).
QString characters_without_glyph(const QString& text, const QFont& font)
{
    if (!has_missing_glyph(text, font)) {
        return {};
    }
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (!one.trimmed().isEmpty() && has_missing_glyph(one, font)) {
            missing += QStringLiteral("U+%1 ").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        }
    }
    return missing.isEmpty() ? QStringLiteral("(a combination)") : missing;
}

TEST(InterfaceGlyphs, EveryLanguageOfTheMainWindowHasAGlyphForEveryCharacter)
{
    std::ifstream file(std::string(BKF_TEST_SOURCE_DIR) + "/resources/server.json");
    const nlohmann::json languages = nlohmann::json::parse(file).at("languages");
    // The texts the main window shows at start.
    const char* keys[] = {"placeholder",      "waitingStatus", "priva",        "steamAccountButton",
                          "libraryTitle",     "previewTitle",  "openWorkshop", "openFolder",
                          "steamRetryButton", "privacyPolicy", "menuCopy",     "menuPaste",
                          "menuCut",          "menuDelete",    "menuSelectAll"};
    const QFont fonts[] = {ui_font(15), ui_font(11, FontStyle::bold), ui_font(15, FontStyle::italic)};
    ASSERT_EQ(languages.size(), 16U);
    for (const auto& [code, texts] : languages.items()) {
        for (const char* key : keys) {
            if (!texts.contains(key)) {
                continue;
            }
            const QString text = QString::fromStdString(texts.at(key).get<std::string>());
            for (const QFont& font : fonts) {
                EXPECT_EQ(characters_without_glyph(text, font).toStdString(), "")
                    << code << " " << key << " in " << font.toString().toStdString() << ": "
                    << text.toStdString();
            }
        }
    }
}

// The idle status stands on a line 30 pixels high: a text that wraps into a second line is cut
// off. It must fit the text column of the smallest window (700 x 470: 652 pixels) in every language.
TEST(InterfaceGlyphs, TheIdleStatusFitsItsOneLineInEveryLanguage)
{
    constexpr int SMALLEST_TEXT_COLUMN = 652;
    std::ifstream file(std::string(BKF_TEST_SOURCE_DIR) + "/resources/server.json");
    const nlohmann::json languages = nlohmann::json::parse(file).at("languages");
    const QFontMetrics metrics(ui_font(11, FontStyle::bold));
    for (const auto& [code, texts] : languages.items()) {
        const QString text = QString::fromStdString(texts.at("waitingStatus").get<std::string>());
        EXPECT_LE(metrics.horizontalAdvance(text), SMALLEST_TEXT_COLUMN)
            << code << ": " << text.toStdString();
    }
}

}  // namespace
}  // namespace bkf::ui
