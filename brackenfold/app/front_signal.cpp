#include "app/front_signal.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <exception>

#include "i18n/language_store.h"
#include "storage/data_folder_lock.h"
#include "text/path_text.h"

namespace bkf::ui {

namespace {

const QByteArray FRONT_REQUEST = QByteArrayLiteral("front\n");

}  // namespace

QString window_socket_name(const std::filesystem::path& data_root)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(path_to_utf8(data_root)),
                                                       QCryptographicHash::Sha1);
    return QStringLiteral("brackenfold-") + QString::fromLatin1(digest.toHex().left(20));
}

bool ask_running_window_to_front(const std::filesystem::path& data_root, int limit_ms)
{
    QLocalSocket socket;
    socket.connectToServer(window_socket_name(data_root));
    if (!socket.waitForConnected(limit_ms)) {
        return false;
    }
    socket.write(FRONT_REQUEST);
    const bool sent = socket.waitForBytesWritten(limit_ms);
    socket.disconnectFromServer();
    return sent;
}

QString another_instance_text(const std::filesystem::path& data_root)
{
    try {
        const LanguageStore store(data_root / "config" / "server.json");
        const std::string language = store.default_language();
        if (const std::optional<std::string> text = store.text(language, "anotherInstanceRunning")) {
            return QString::fromStdString(*text);
        }
    } catch (const std::exception&) {
        // No language file yet, or an unreadable one: the English sentence.
    }
    return QString::fromUtf8(ANOTHER_INSTANCE_RUNNING_TEXT.data(),
                             static_cast<qsizetype>(ANOTHER_INSTANCE_RUNNING_TEXT.size()));
}

FrontServer::FrontServer(const std::filesystem::path& data_root, std::function<void()> on_request)
    : on_request_(std::move(on_request))
{
    const QString name = window_socket_name(data_root);
    // The caller holds the data folder's lock: a socket left by a program that crashed is stale.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains('\n') && on_request_) {
                    on_request_();
                }
            });
        }
    });
}

}  // namespace bkf::ui
