// The marker segments of a JPEG file, for tests that check a file's form or damage it on purpose.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <cstdint>

namespace quillfen::testing {

struct JpegSegment {
    int marker = 0;            // the second byte of the marker: 0xD8 for SOI
    qsizetype at = 0;          // offset of its 0xFF
    QByteArray body;           // the bytes after the length field; empty for SOI and EOI
    QList<qsizetype> restarts; // for SOS: offsets of the RSTn markers in the scan that follows
    bool restartsInOrder = true;

    // Offset just past the segment's own bytes (for SOS: where the entropy-coded data begins).
    qsizetype End() const { return at + (HasLength() ? 4 + body.size() : 2); }
    bool HasLength() const { return marker != 0xD8 && marker != 0xD9; }
    bool IsFrame() const; // any start of frame: FFC0-FFCF but DHT, JPG and DAC
};

// The file's segments in order, stepping over the entropy-coded data after each SOS. Where the
// structure breaks, the segments before the break, with the reason in *error.
QList<JpegSegment> JpegSegments(const QByteArray& jpeg, QString* error = nullptr);

// A big-endian 16-bit field of a segment's body.
int Word(const QByteArray& body, int at);

// "FFD8" for a marker's second byte 0xD8.
QString MarkerName(int marker);

// Where the parts of a JPEG file lie that decoding depends on.
struct JpegLayout {
    bool valid = false;        // a frame and a scan were found
    QSize size;                // from the SOF segment
    qsizetype sofOffset = -1;  // offset of the FF of the SOF marker
    qsizetype scanStart = -1;  // first byte of entropy-coded data (after the SOS header)
    int restartInterval = 0;   // from DRI, in MCUs; 0 without one
    QList<qsizetype> restarts; // offsets of the FF of each RSTn marker in the first scan
    // Segments (offset, length including marker) of APPn and COM: metadata, not decoding input.
    QList<QPair<qsizetype, qsizetype>> metadata;
};
JpegLayout ParseJpegLayout(const QByteArray& jpeg);

// The same file with the dimensions in its SOF segment replaced.
QByteArray WithSofSize(const QByteArray& jpeg, uint16_t width, uint16_t height);

} // namespace quillfen::testing
