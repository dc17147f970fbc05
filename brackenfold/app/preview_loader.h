// Fetches preview pictures away from the window thread: each fetch runs on a thread of its own
// (detached, so a slow server never holds up the program's exit), reads at most
// PREVIEW_MAX_BYTES, decodes the picture, scales it down to the largest size the panel shows
// (fit_preview_picture) and hands it to the window thread through a queued call. Nothing is reported for a
// failed fetch.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace bkf {
class HttpClient;
}

namespace bkf::ui {

// The most bytes read for one picture; a longer answer counts as a failed fetch.
inline constexpr std::uint64_t PREVIEW_MAX_BYTES = 20ULL * 1024 * 1024;
// The time limit for connecting and for each wait for data.
inline constexpr int PREVIEW_TIMEOUT_MS = 15000;

// The picture in `bytes` (any still-image format Qt reads; the first frame of an animation) as
// an opaque RGB image: a transparent picture keeps its colours and loses its alpha channel. A
// null image when the bytes are no picture.
QImage decode_preview_picture(const QByteArray& bytes);

class PreviewLoader : public QObject {
    Q_OBJECT
public:
    // Called on this object's thread with each fetched picture and the token of its request.
    using Delivery = std::function<void(const QString& url, const QImage& picture, std::uint64_t token)>;

    explicit PreviewLoader(Delivery deliver);
    // Fetches still in flight finish on their own and deliver nothing.
    ~PreviewLoader() override;
    PreviewLoader(const PreviewLoader&) = delete;
    PreviewLoader& operator=(const PreviewLoader&) = delete;

    // Starts fetching `url`; the answer comes back with `token` unless the fetch fails.
    void fetch(const QString& url, std::uint64_t token);

    // Fetches started and fetches ended (an ended one has posted its picture, if any).
    int started_fetches() const;
    int finished_fetches() const;

private:
    struct Mailbox;
    Delivery deliver_;
    // One client for every picture (connections reused), shared with the fetches in flight.
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace bkf::ui
