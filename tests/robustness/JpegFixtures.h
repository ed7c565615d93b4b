#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <cstdint>

namespace quillfen::testing {

// A baseline JFIF file like the engines' backgrounds: 3 components sampled 1x1, 8-bit, one
// scan, a restart marker every restartMcus MCUs; the picture has edges and text-like detail so
// its entropy-coded data is not trivial.
QByteArray MakeStandInJpeg(QSize size, int restartMcus = 16);

// The embedded background when the build has it, else a stand-in of the same size.
QByteArray BaiduBackgroundOrStandIn();  // 659 x 127
QByteArray GoogleBackgroundOrStandIn(); // 651 x 121

// Where the parts of a JPEG file lie, found by walking its marker segments.
struct JpegLayout {
    bool valid = false;
    QSize size;                // from the SOF segment
    qsizetype sofOffset = -1;  // offset of the FF of the SOF marker
    qsizetype scanStart = -1;  // first byte of entropy-coded data (after the SOS header)
    int restartInterval = 0;   // from DRI, in MCUs; 0 without one
    QList<qsizetype> restarts; // offsets of the FF of each RSTn marker in the scan
    // Segments (offset, length including marker) of APPn and COM: metadata, not decoding input.
    QList<QPair<qsizetype, qsizetype>> metadata;
};
JpegLayout ParseJpegLayout(const QByteArray& jpeg);

// The same file with the dimensions in its SOF segment replaced.
QByteArray WithSofSize(const QByteArray& jpeg, uint16_t width, uint16_t height);

} // namespace quillfen::testing
