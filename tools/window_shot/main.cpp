// window-shot: opens the main window at a given size on the current display, waits until it has
// painted, and saves what it shows as a PNG; it tells how long the window took to appear. Used by
// tools/screenshots.sh under Xvfb.
//   window-shot WIDTH HEIGHT OUT.png
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>
#include <exception>
#include <iostream>
#include <string>

#include "app/native_downloader_app.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: window-shot WIDTH HEIGHT OUT.png\n";
        return 2;
    }
    QElapsedTimer since_start;
    since_start.start();
    QApplication application(argc, argv);
    try {
        bkf::ui::NativeDownloaderApp app;
        app.root->resize(std::stoi(argv[1]), std::stoi(argv[2]));
        app.root->show();
        if (!QTest::qWaitForWindowExposed(app.root.get(), 10000)) {
            std::cerr << "window-shot: the window was not shown\n";
            return 1;
        }
        std::cerr << "window-shot: window shown " << since_start.elapsed() << " ms after start\n";
        // Let the background's quiet period pass and the runtime preparation report back.
        QTest::qWait(400);
        if (!app.root->grab().save(QString::fromLocal8Bit(argv[3]))) {
            std::cerr << "window-shot: could not write " << argv[3] << '\n';
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
