#include "widgets/trim_text.h"

#include <QList>

namespace bkf::ui {

QString trim_text(const QString& value, int limit)
{
    const QString simple = value.simplified();
    // Characters, not UTF-16 units: a letter outside the BMP counts once.
    const QList<uint> characters = simple.toUcs4();
    if (characters.size() <= limit) {
        return simple;
    }
    const qsizetype keep = limit > 3 ? limit - 3 : 0;
    QString piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), keep);
    while (!piece.isEmpty() && piece.back().isSpace()) {
        piece.chop(1);
    }
    return piece + QStringLiteral("...");
}

}  // namespace bkf::ui
