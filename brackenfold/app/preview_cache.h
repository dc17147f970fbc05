// The pictures the preview has shown, by address, so that going back to an item needs no new
// fetch. Bounded by a number of pictures and by their bytes; the least recently used picture goes
// first, never the one that was stored or looked up last (the one on screen).
#pragma once

#include <QImage>
#include <QString>
#include <cstddef>
#include <list>
#include <optional>
#include <utility>

namespace bkf::ui {

inline constexpr std::size_t PREVIEW_CACHE_PICTURES = 64;
// The pictures come scaled to at most 420 x 1200 (about 2 MB each): 64 of them fit.
inline constexpr qsizetype PREVIEW_CACHE_BYTES = 128LL * 1024 * 1024;

class PreviewCache {
public:
    explicit PreviewCache(std::size_t max_pictures = PREVIEW_CACHE_PICTURES,
                          qsizetype max_bytes = PREVIEW_CACHE_BYTES);

    // The picture stored for `url`, which becomes the most recently used one.
    std::optional<QImage> find(const QString& url);
    // Stores (or replaces) the picture of `url` as the most recently used one, then lets go of the
    // least recently used others while over a bound.
    void insert(const QString& url, const QImage& picture);

    bool contains(const QString& url) const;
    std::size_t size() const { return entries_.size(); }
    qsizetype bytes() const { return bytes_; }

private:
    std::list<std::pair<QString, QImage>> entries_;  // most recently used first
    std::size_t max_pictures_;
    qsizetype max_bytes_;
    qsizetype bytes_ = 0;
};

}  // namespace bkf::ui
