#include "app/preview_loader.h"

#include <QBuffer>
#include <QImageReader>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "app/preview_render.h"
#include "net/http_client.h"

namespace bkf::ui {

// Where a finished fetch posts its picture; emptied when the loader goes, so a late fetch
// posts nothing.
struct PreviewLoader::Mailbox {
    std::mutex mutex;
    PreviewLoader* receiver = nullptr;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

QImage decode_preview_picture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    QImage picture = reader.read();
    if (picture.isNull()) {
        return {};
    }
    if (picture.hasAlphaChannel()) {
        // Straight (not premultiplied) colours first, so dropping alpha keeps each pixel's colour.
        picture = picture.convertToFormat(QImage::Format_ARGB32);
    }
    return picture.convertToFormat(QImage::Format_RGB32);
}

PreviewLoader::PreviewLoader(Delivery deliver)
    : deliver_(std::move(deliver)),
      http_(std::make_shared<HttpClient>()),
      mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->receiver = this;
}

PreviewLoader::~PreviewLoader()
{
    std::lock_guard guard(mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

int PreviewLoader::started_fetches() const
{
    return mailbox_->started.load();
}

int PreviewLoader::finished_fetches() const
{
    return mailbox_->finished.load();
}

void PreviewLoader::fetch(const QString& url, std::uint64_t token)
{
    ++mailbox_->started;
    std::thread([http = http_, mailbox = mailbox_, url, token] {
        struct Finished {
            Mailbox& mailbox;
            ~Finished() { ++mailbox.finished; }
        } finished{*mailbox};
        QImage picture;
        try {
            const std::chrono::milliseconds limit(PREVIEW_TIMEOUT_MS);
            const HttpResponse response =
                http->get(url.toStdString(), HttpTimeouts{limit, limit}, PREVIEW_MAX_BYTES);
            if (response.status >= 400) {
                return;
            }
            // Decoded and scaled here, once: the window keeps only what the panel can show.
            picture = fit_preview_picture(decode_preview_picture(
                QByteArray(response.body.data(), static_cast<qsizetype>(response.body.size()))));
        } catch (const std::exception&) {
            return;  // no answer, too long an answer: the placeholder stays
        }
        if (picture.isNull()) {
            return;
        }
        std::lock_guard guard(mailbox->mutex);
        PreviewLoader* receiver = mailbox->receiver;
        if (receiver == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            receiver, [receiver, url, picture, token] { receiver->deliver_(url, picture, token); },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace bkf::ui
