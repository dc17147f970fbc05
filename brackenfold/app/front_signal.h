// One window per data folder: a second start of the program finds the running window through a
// local socket named after the data folder and asks it to come to the front, handing it the
// addresses it was started with (which the window then queues as a paste); without addresses it
// says why it ends in the user's language.
//
// The request is lines of UTF-8: "front", then one line per address, then an empty line. A
// request longer than FRONT_REQUEST_LIMIT is dropped; anything an address says goes through the
// window's checks of a paste.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>

namespace bkf::ui {

// The local socket name of the window that runs on `data_root`.
QString window_socket_name(const std::filesystem::path& data_root);

inline constexpr qsizetype FRONT_REQUEST_LIMIT = 256 * 1024;

// Asks the window running on `data_root` to come to the front and to take `addresses`; whether it
// took the request within `limit_ms`.
bool ask_running_window_to_front(const std::filesystem::path& data_root, int limit_ms = 2000,
                                 const QStringList& addresses = {});

// "Brackenfold is already running..." in the language stored in `data_root`'s language file (read,
// never written); in English when the file cannot be read.
QString another_instance_text(const std::filesystem::path& data_root);

// Listens for those requests in the running window; `on_request` runs on the window thread with
// the addresses handed over (none for a plain request to come to the front).
class FrontServer : public QObject {
    Q_OBJECT
public:
    FrontServer(const std::filesystem::path& data_root, std::function<void(const QStringList&)> on_request);

private:
    QLocalServer server_;
    std::function<void(const QStringList&)> on_request_;
};

}  // namespace bkf::ui
