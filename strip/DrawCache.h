#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

namespace quillfen {

// Everything a line's drawing depends on besides the pixels under it.
struct DrawKey {
    uint64_t font = 0; // MadeFont::Serial
    QRgb colour = 0;
    uint32_t background = 0; // the text background setting; CLR_DEFAULT for transparent
    QPoint at;               // the line's cell corner
    QString line;

    bool operator==(const DrawKey&) const = default;
};

// The results of recent line drawings, copied back instead of drawn again: shaping and
// rasterising a word costs microseconds, copying its pixels far less. Text blends into the
// pixels it covers and reads no other, so the same drawing onto the same pixels gives the same
// result: a drawing is recorded only when it changed nothing outside its area, and replayed
// only while every pixel of that area is as it was before the recorded drawing.
class DrawCache {
public:
    // Copies the recorded result into image when image's pixels in the recorded area are those
    // the recorded drawing started from; false (image untouched) otherwise. *area: where.
    bool Replay(const DrawKey& key, QImage& image, QRect* area);
    // Records the drawing that turned before into after, unless it changed a pixel outside
    // area; before and after are the whole picture, of the same size and format RGB32.
    // False when it changed a pixel outside area (or the pictures are not as said).
    bool Record(const DrawKey& key, const QRect& area, const QImage& before, const QImage& after);
    void Clear() { entries_.clear(); }

private:
    static constexpr size_t kKept = 32;
    struct Entry {
        DrawKey key;
        QSize imageSize;
        QRect area;
        std::vector<QRgb> before;
        std::vector<QRgb> after;
        uint64_t used = 0;
    };
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
};

} // namespace quillfen
