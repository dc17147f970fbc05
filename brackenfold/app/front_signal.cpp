#include "app/front_signal.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "i18n/language_store.h"
#include "storage/data_folder_lock.h"
#include "text/path_text.h"

namespace bkf::ui {

namespace {

const QByteArray FRONT_LINE = QByteArrayLiteral("front");
const QByteArray FRONT_TAKEN = QByteArrayLiteral("taken\n");

// The request's addresses once it is whole (its empty last line has come); nothing before.
std::optional<QStringList> whole_request(const QByteArray& received)
{
    const qsizetype end = received.indexOf("\n\n");
    if (end < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = received.left(end).split('\n');
    QStringList addresses;
    if (lines.isEmpty() || lines.front() != FRONT_LINE) {
        return addresses;  // not ours: the window only comes to the front
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString address = QString::fromUtf8(lines[i]).trimmed();
        if (!address.isEmpty()) {
            addresses << address;
        }
    }
    return addresses;
}

}  // namespace

QString window_socket_name(const std::filesystem::path& data_root)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(path_to_utf8(data_root)),
                                                       QCryptographicHash::Sha1);
    return QStringLiteral("brackenfold-") + QString::fromLatin1(digest.toHex().left(20));
}

bool ask_running_window_to_front(const std::filesystem::path& data_root, int limit_ms,
                                 const QStringList& addresses)
{
    QByteArray request = FRONT_LINE + '\n';
    for (const QString& address : addresses) {
        // One line each: a line break inside an address would start another, an empty one end
        // the request.
        if (const QString line = address.simplified(); !line.isEmpty()) {
            request += line.toUtf8() + '\n';
        }
    }
    request += '\n';
    if (request.size() > FRONT_REQUEST_LIMIT) {
        return false;
    }
    // A window that is still starting listens a moment after it took the data folder: asked again
    // until the limit.
    QLocalSocket socket;
    QDeadlineTimer deadline(limit_ms);
    for (;;) {
        socket.connectToServer(window_socket_name(data_root));
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
            break;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(request);
    // The window answers once it has taken the request.
    const auto remaining = [&deadline] {
        return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
    };
    bool taken = (socket.bytesToWrite() == 0 || socket.waitForBytesWritten(remaining())) &&
                 (socket.bytesAvailable() > 0 || socket.waitForReadyRead(remaining()));
    taken = taken && socket.readAll().startsWith(FRONT_TAKEN);
    socket.disconnectFromServer();
    return taken;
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

FrontServer::FrontServer(const std::filesystem::path& data_root,
                         std::function<void(const QStringList&)> on_request)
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
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
                *received += socket->readAll();
                if (received->size() > FRONT_REQUEST_LIMIT) {
                    received->clear();
                    socket->abort();
                    return;
                }
                const std::optional<QStringList> addresses = whole_request(*received);
                if (addresses) {
                    received->clear();
                    socket->write(FRONT_TAKEN);
                    socket->flush();
                    if (on_request_) {
                        on_request_(*addresses);
                    }
                }
            });
        }
    });
}

}  // namespace bkf::ui
