/*
 * Keeps the pixels of a drawn area as they were before and after a drawing, and puts the second
 * set in place when the same drawing meets the first again. Record stores both blocks under the
 * key; Replay compares one with the image and copies the other over it. Both stamp the entry from
 * one counter, which decides what a full cache gives up.
 */
#include "strip/DrawCache.h"

#include <algorithm>
#include <cstring>

namespace quillfen {
namespace {

size_t RowBytes(int pixels) {
    return static_cast<size_t>(pixels) * sizeof(QRgb);
}

const QRgb* Row(const QImage& image, int y, int x) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y)) + x;
}

// Whether two pictures of one size are equal everywhere outside area.
bool EqualOutside(const QImage& a, const QImage& b, const QRect& area) {
    const int width = a.width();
    for (int y = 0; y < a.height(); ++y) {
        if (y < area.top() || y > area.bottom()) {
            if (std::memcmp(Row(a, y, 0), Row(b, y, 0), RowBytes(width)) != 0)
                return false;
            continue;
        }
        if (std::memcmp(Row(a, y, 0), Row(b, y, 0), RowBytes(area.left())) != 0)
            return false;
        // right() is the last column inside: left 2 and width 3 give 5 here, so in a row of 10 the
        // first 2 and last 5 pixels are compared. Record clips the area first, which keeps both
        // counts from going negative.
        const int right = area.right() + 1;
        if (std::memcmp(Row(a, y, right), Row(b, y, right), RowBytes(width - right)) != 0)
            return false;
    }
    return true;
}

// Rows are packed without the image's stride: in an area 3 wide, row 2 starts at index 6. Replay
// indexes the blocks the same way.
std::vector<QRgb> Pixels(const QImage& image, const QRect& area) {
    std::vector<QRgb> pixels(static_cast<size_t>(area.width()) * area.height());
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * area.width(),
                    Row(image, area.top() + y, area.left()), RowBytes(area.width()));
    return pixels;
}

} // namespace

bool DrawCache::Replay(const DrawKey& key, QImage& image, QRect* area) {
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.key == key; });
    // An equal size also keeps the recorded area inside this image.
    if (entry == entries_.end() || entry->imageSize != image.size())
        return false;
    const QRect& r = entry->area;
    const size_t rowBytes = RowBytes(r.width());
    for (int y = 0; y < r.height(); ++y)
        if (std::memcmp(Row(image, r.top() + y, r.left()),
                        entry->before.data() + static_cast<size_t>(y) * r.width(), rowBytes) != 0)
            return false;
    // Written only once every row has matched, so a late mismatch leaves no half-replayed picture.
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(image.scanLine(r.top() + y)) + r.left(),
                    entry->after.data() + static_cast<size_t>(y) * r.width(), rowBytes);
    entry->used = ++clock_;
    *area = r;
    return true;
}

bool DrawCache::Record(const DrawKey& key, const QRect& area, const QImage& before,
                       const QImage& after) {
    const QRect r = area & after.rect();
    if (r.isEmpty() || before.size() != after.size() || before.format() != QImage::Format_RGB32 ||
        after.format() != QImage::Format_RGB32 || !EqualOutside(before, after, r))
        return false;
    // A key has one entry at most: the same drawing over other pixels replaces it.
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.key == key; });
    if (entry == entries_.end()) {
        // When full, the entry longest neither recorded nor replayed is overwritten in place.
        if (entries_.size() >= kKept)
            entry =
                std::min_element(entries_.begin(), entries_.end(),
                                 [](const Entry& a, const Entry& b) { return a.used < b.used; });
        else
            entry = entries_.insert(entries_.end(), Entry{});
    }
    entry->key = key;
    entry->imageSize = after.size();
    entry->area = r;
    entry->before = Pixels(before, r);
    entry->after = Pixels(after, r);
    entry->used = ++clock_;
    return true;
}

} // namespace quillfen
