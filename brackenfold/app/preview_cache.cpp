/*
 * Keeps the pictures in one list ordered by use: a hit or a store puts its entry at the front, and
 * eviction takes from the back. Lookups walk the list, and bytes_ changes with each entry added or
 * removed, so checking the byte bound needs no summing.
 */
#include "app/preview_cache.h"

#include <algorithm>

namespace bkf::ui {

// A limit of 0 becomes 1, as insert keeps the newest picture anyway.
PreviewCache::PreviewCache(std::size_t max_pictures, qsizetype max_bytes)
    : max_pictures_(std::max<std::size_t>(1, max_pictures)), max_bytes_(max_bytes)
{
}

std::optional<QImage> PreviewCache::find(const QString& url)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&url](const auto& entry) { return entry.first == url; });
    if (it == entries_.end()) {
        return std::nullopt;
    }
    // Relinks the node without copying the picture, so bytes_ stays right.
    entries_.splice(entries_.begin(), entries_, it);
    return entries_.front().second;
}

void PreviewCache::insert(const QString& url, const QImage& picture)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&url](const auto& entry) { return entry.first == url; });
    if (it != entries_.end()) {
        // Subtracted before the erase, while the entry can still be read.
        bytes_ -= it->second.sizeInBytes();
        entries_.erase(it);
    }
    entries_.emplace_front(url, picture);
    bytes_ += picture.sizeInBytes();
    // The newest picture stays even when it alone is over the byte bound: it is the one shown.
    while (entries_.size() > 1 && (entries_.size() > max_pictures_ || bytes_ > max_bytes_)) {
        bytes_ -= entries_.back().second.sizeInBytes();
        entries_.pop_back();
    }
}

bool PreviewCache::contains(const QString& url) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&url](const auto& entry) { return entry.first == url; });
}

}  // namespace bkf::ui
