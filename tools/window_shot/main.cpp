// window-shot: opens the main window at a given size on the current display, waits until it has
// painted, and saves what it shows as a PNG; it tells how long the window took to appear. Used by
// tools/screenshots.sh under Xvfb.
//   window-shot WIDTH HEIGHT OUT.png [--library]
//               [--paste URL [--until completed|failed|downloading|second-downloading|updating|required]]
//               [--open account|privacy|steamcmd-fetch] [--tab N]
// --library first gives the data folder an output root with a few downloaded games, so the library
// panel shows cards; --paste puts the address into the field as a paste does and waits until the
// download ends (or reaches the given state; "downloading": files are arriving, past 20 %;
// "updating": SteamCMD's own first-start update has begun); --open draws a dialog opened over the
// window instead of the window ("steamcmd-fetch": the offer to fetch SteamCMD, which the window makes
// when it finds none); --tab presses Tab N times from the address field first (the focused control
// shows it).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/native_downloader_app.h"
#include "app/privacy_dialog.h"
#include "app/steam_account_dialog.h"
#include "app/steamcmd_fetch_dialog.h"
#include "library/folder_markers.h"
#include "library/output_root.h"
#include "panels/address_entry.h"
#include "panels/download_panel.h"
#include "panels/library_panel.h"
#include "panels/preview_panel.h"
#include "panels/queue_model.h"
#include "panels/queue_panel.h"
#include "panels/session_follower.h"
#include "widgets/game_card.h"

namespace {

struct Options {
    int width = 0;
    int height = 0;
    QString out;
    QString paste;
    std::string until;
    std::string open;
    int tabs = 0;
    bool library = false;
};

bool parse(int argc, char** argv, Options& options)
{
    if (argc < 4) {
        return false;
    }
    options.width = std::stoi(argv[1]);
    options.height = std::stoi(argv[2]);
    options.out = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--library") {
            options.library = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[i + 1];
        if (name == "--paste") {
            options.paste = QString::fromLocal8Bit(value);
        } else if (name == "--until") {
            options.until = value;
        } else if (name == "--open") {
            options.open = value;
        } else if (name == "--tab") {
            options.tabs = std::stoi(value);
        } else {
            return false;
        }
    }
    return true;
}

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

std::string shown_state(const bkf::ui::NativeDownloaderApp& app)
{
    return app.session->current_snapshot ? app.session->current_snapshot->value("state", std::string())
                                         : std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr
            << "usage: window-shot WIDTH HEIGHT OUT.png [--library] [--paste URL [--until "
               "completed|failed|downloading|updating]] [--open account|privacy|steamcmd-fetch] [--tab N]\n";
        return 2;
    }
    QElapsedTimer since_start;
    since_start.start();
    QApplication application(argc, argv);
    try {
        if (options.library) {
            prepare_library(bkf::ui::AppFolders::resolve().data_root);
        }
        bkf::ui::NativeDownloaderApp app;
        int rebuilds_before = 0;
        app.root->resize(options.width, options.height);
        app.root->show();
        if (!QTest::qWaitForWindowExposed(app.root.get(), 10000)) {
            std::cerr << "window-shot: the window was not shown\n";
            return 1;
        }
        std::cerr << "window-shot: window shown " << since_start.elapsed() << " ms after start\n";
        if (!options.paste.isEmpty()) {
            if (!QTest::qWaitFor([&] { return app.runtime_ready || app.runtime_error; }, 30000) ||
                !app.runtime_ready) {
                std::cerr << "window-shot: the SteamCMD runtime is not ready\n";
                return 1;
            }
            rebuilds_before = app.library->library_rebuilds;
            app.entry->url_entry->setText(options.paste);
            app._on_url_input();
            const bool reached = QTest::qWaitFor(
                [&] {
                    const std::string state = shown_state(app);
                    if (options.until == "updating") {
                        // SteamCMD's own update, past its first step.
                        return state == "running" &&
                               app.session->current_snapshot->value("phase", std::string()) ==
                                   "updating_steamcmd" &&
                               app.session->current_snapshot->value("progressPercent", 0.0) > 0;
                    }
                    if (options.until == "required") {
                        // The item's required items listed and the offer to fetch them in view.
                        return state == "running" &&
                               app.preview->required_offer()->isVisibleTo(app.root.get());
                    }
                    if (options.until == "downloading" || options.until == "second-downloading") {
                        const double percent =
                            app.session->current_snapshot
                                ? app.session->current_snapshot->value("progressPercent", 0.0)
                                : 0.0;
                        // second-downloading: the queue's second item, the first one finished.
                        const bool place =
                            options.until == "downloading" || app.queue->model->running_row() == 1;
                        return place && state == "running" && percent >= 20 && percent < 90;
                    }
                    return options.until.empty() ? state == "completed" || state == "failed"
                                                 : state == options.until;
                },
                120000);
            if (!reached) {
                std::cerr << "window-shot: the download did not reach " << options.until << " (state "
                          << shown_state(app) << ")\n";
                return 1;
            }
        }
        QWidget* shot = app.root.get();
        if (options.tabs > 0) {
            // The library is listed again after a download: its new cards are in the Tab order once
            // they are built and shown.
            (void)QTest::qWaitFor([&] { return app.library->library_rebuilds > rebuilds_before; }, 10000);
            (void)QTest::qWaitFor(
                [&] {
                    return std::all_of(app.library->library_cards.begin(), app.library->library_cards.end(),
                                       [](const bkf::ui::GameCard* card) { return card->isVisible(); });
                },
                10000);
            app.root->activateWindow();
            if (!QTest::qWaitForWindowActive(app.root.get(), 5000)) {
                std::cerr << "window-shot: the window did not become active; focus may not show\n";
            }
            app.entry->url_entry->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < options.tabs; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
        }
        if (options.open == "account") {
            app._show_steam_account_dialog(false);
            shot = app.root->findChild<bkf::ui::SteamAccountDialog*>();
        } else if (options.open == "steamcmd-fetch") {
            // No SteamCMD anywhere: the window asks whether to fetch it.
            (void)QTest::qWaitFor(
                [&] { return app.root->findChild<bkf::ui::SteamcmdFetchDialog*>() != nullptr; }, 30000);
            shot = app.root->findChild<bkf::ui::SteamcmdFetchDialog*>();
        } else if (options.open == "privacy") {
            app._show_privacy();
            shot = app.root->findChild<bkf::ui::PrivacyDialog*>();
        }
        if (shot == nullptr || (shot != app.root.get() && !QTest::qWaitForWindowExposed(shot, 10000))) {
            std::cerr << "window-shot: the dialog was not shown\n";
            return 1;
        }
        // Let the background's quiet period pass, the runtime preparation and a poll report back.
        QTest::qWait(600);
        if (!shot->grab().save(options.out)) {
            std::cerr << "window-shot: could not write " << argv[3] << '\n';
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
