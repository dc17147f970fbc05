#include "window_entry.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/front_signal.h"
#include "app/native_downloader_app.h"
#include "app/window_constants.h"
#include "command_line.h"
#include "storage/data_folder_lock.h"

namespace bkf {

namespace {

// How long a second start waits for the running window to take its addresses.
constexpr int HANDOVER_LIMIT_MS = 5000;

bool display_available()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
#else
    return true;
#endif
}

// Started from the Start menu or Explorer, Windows gives the program (a console program, so that
// --self-test prints where it was started) a console window of its own, which the window does not
// need: it is let go. A console shared with the command prompt the program was started from stays.
void leave_own_console()
{
#ifdef _WIN32
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) == 1) {
        ::FreeConsole();
    }
#endif
}

int fail(const std::string& reason, bool with_box)
{
    std::cerr << reason << '\n';
    if (with_box) {
        QMessageBox box(QMessageBox::Critical, ui::APP_TITLE, QString::fromStdString(reason));
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return 1;
}

}  // namespace

int run_window(int argc, char** argv)
{
    if (!display_available()) {
        return fail(
            "Brackenfold cannot open its window: no display is available (DISPLAY and WAYLAND_DISPLAY are "
            "not set). Use --self-test URL to download without a window.",
            false);
    }
    leave_own_console();
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::APP_TITLE);
#ifdef BKF_APP_ID
    QGuiApplication::setDesktopFileName(QStringLiteral(BKF_APP_ID));  // the installed desktop entry
#endif
    try {
        // Addresses given on the command line (an "open with" from a browser or a file manager).
        QStringList addresses;
        const CommandLine command = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
        for (const std::string& url : addresses_from_arguments(command.urls)) {
            addresses << QString::fromStdString(url);
        }
        // Before anything of the data folder is read or prepared: one program per data folder.
        const auto data_folder_locks = lock_data_folders();
        if (!data_folder_locks) {
            // The running window comes to the front and takes the addresses; with none, this one
            // says why it ends, in the user's language.
            const std::filesystem::path data_root = ui::AppFolders::resolve().data_root;
            const bool taken = ui::ask_running_window_to_front(data_root, HANDOVER_LIMIT_MS, addresses);
            if (taken && !addresses.isEmpty()) {
                return 0;
            }
            return fail(ui::another_instance_text(data_root).toStdString(), true);
        }
        ui::NativeDownloaderApp app;
        if (!addresses.isEmpty()) {
            app.take_addresses(addresses.join(QLatin1Char(' ')));
        }
        return app.run();
    } catch (const std::exception& error) {
        return fail(error.what(), true);
    }
}

}  // namespace bkf
