// icon-png: writes the layers of the program's icon (a Windows .ico with one picture per size) as
// PNG files in a hicolor icon theme tree, for the Linux installation:
//   icon-png ICON OUT_FOLDER NAME SIZE...   writes OUT_FOLDER/SIZExSIZE/apps/NAME.png for each SIZE.
// Each size must be one of the icon's own layers: the small ones are drawn in a bolder form, which a
// scaled-down large picture would lose.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QMap>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: icon-png ICON OUT_FOLDER NAME SIZE...\n");
        return 2;
    }
    QImageReader reader(args[1]);
    QMap<int, QImage> layers;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i)) {
            break;
        }
        const QImage layer = reader.read();
        if (!layer.isNull() && layer.width() == layer.height()) {
            layers.insert(layer.width(), layer);
        }
    }
    if (layers.isEmpty()) {
        std::fprintf(stderr, "icon-png: %s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
        return 1;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool number = false;
        const int size = args[i].toInt(&number);
        if (!number || !layers.contains(size)) {
            std::fprintf(stderr, "icon-png: %s has no %s pixel picture\n", qPrintable(args[1]),
                         qPrintable(args[i]));
            return 1;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString file = folder + QStringLiteral("/") + args[3] + QStringLiteral(".png");
        if (!QDir().mkpath(folder) ||
            !layers[size].convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "icon-png: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
