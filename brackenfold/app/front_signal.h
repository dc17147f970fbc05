// One window per data folder: a second start of the program finds the running window through a
// local socket named after the data folder, asks it to come to the front, and says why it ends in
// the user's language.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>

namespace bkf::ui {

// The local socket name of the window that runs on `data_root`.
QString window_socket_name(const std::filesystem::path& data_root);

// Asks the window running on `data_root` to come to the front; whether it took the request within
// `limit_ms`.
bool ask_running_window_to_front(const std::filesystem::path& data_root, int limit_ms = 2000);

// "Brackenfold is already running..." in the language stored in `data_root`'s language file (read,
// never written); in English when the file cannot be read.
QString another_instance_text(const std::filesystem::path& data_root);

// Listens for those requests in the running window; `on_request` runs on the window thread.
class FrontServer : public QObject {
    Q_OBJECT
public:
    FrontServer(const std::filesystem::path& data_root, std::function<void()> on_request);

private:
    QLocalServer server_;
    std::function<void()> on_request_;
};

}  // namespace bkf::ui
