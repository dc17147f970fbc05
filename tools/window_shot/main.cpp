// window-shot: opens the main window at a given size on the current display, waits until it has
// painted, and saves what it shows as a PNG; it tells how long the window took to appear. Used by
// tools/screenshots.sh under Xvfb.
//   window-shot WIDTH HEIGHT OUT.png [--library]
// With --library the data folder first gets an output root with a few downloaded games, so the
// library panel shows cards.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/native_downloader_app.h"
#include "library/folder_markers.h"
#include "library/output_root.h"

namespace {

// An output root in the data folder with a few games, each with item folders holding a file.
void prepare_library(const std::filesystem::path& data_root)
{
    const std::filesystem::path root = data_root / "shot-games";
    bkf::save_output_root(data_root, root);
    struct Game {
        const char* app_id;
        const char* name;
        int items;
    };
    const Game games[] = {{"731200", "Coastal Highway Circuit", 3},
                          {"731300", "Ironbark Siege", 1},
                          {"731400", "Stormcoast Weather Simulator Deluxe Edition", 12}};
    for (const Game& game : games) {
        const std::filesystem::path folder = root / game.name;
        bkf::_write_game_metadata(folder, game.app_id, game.name, root);
        for (int i = 0; i < game.items; ++i) {
            const std::filesystem::path item = folder / std::to_string(3300000001LL + i);
            std::filesystem::create_directories(item);
            std::ofstream(item / "content.txt") << "item " << i << '\n';
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool library = argc == 5 && std::string(argv[4]) == "--library";
    if (argc != 4 && !library) {
        std::cerr << "usage: window-shot WIDTH HEIGHT OUT.png [--library]\n";
        return 2;
    }
    QElapsedTimer since_start;
    since_start.start();
    QApplication application(argc, argv);
    try {
        if (library) {
            prepare_library(bkf::ui::AppFolders::resolve().data_root);
        }
        bkf::ui::NativeDownloaderApp app;
        // What the window's first reset shows: the placeholder picture and the library as listed.
        app._show_preview_placeholder();
        app._refresh_game_library();
        app.root->resize(std::stoi(argv[1]), std::stoi(argv[2]));
        app.root->show();
        if (!QTest::qWaitForWindowExposed(app.root.get(), 10000)) {
            std::cerr << "window-shot: the window was not shown\n";
            return 1;
        }
        std::cerr << "window-shot: window shown " << since_start.elapsed() << " ms after start\n";
        if (!QTest::qWaitFor([&] { return app.library_rebuilds > 0; }, 10000)) {
            std::cerr << "window-shot: the library was not listed\n";
            return 1;
        }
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
