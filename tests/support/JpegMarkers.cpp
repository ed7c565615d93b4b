/*
 * Splits a JPEG into its marker segments and draws from them the places and sizes that tests need.
 * The walk goes from marker to marker by the stored lengths, and through scan data byte by byte.
 * The layout is gathered from that list, and the size patch relies on the layout's frame offset.
 * Segments found before an error are still returned.
 */
#include "JpegMarkers.h"

namespace quillfen::testing {

bool JpegSegment::IsFrame() const {
    // In this range C4 holds Huffman tables, C8 is reserved and CC sets arithmetic coding, so none
    // of them starts a frame.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

QList<JpegSegment> JpegSegments(const QByteArray& jpeg, QString* error) {
    QList<JpegSegment> segments;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return segments;
    };
    qsizetype i = 0;
    while (i < jpeg.size()) {
        if (i + 1 >= jpeg.size() || byte(i) != 0xFF)
            return fail(QStringLiteral("no marker at offset %1").arg(i));
        if (byte(i + 1) == 0xFF) { // a fill byte before the marker
            ++i;
            continue;
        }
        JpegSegment segment;
        segment.marker = byte(i + 1);
        segment.at = i;
        if (!segment.HasLength()) {
            segments.append(segment);
            i += 2;
            continue;
        }
        if (i + 3 >= jpeg.size())
            return fail(QStringLiteral("segment header cut off at offset %1").arg(i));
        // The length counts its own two bytes but not the marker. With 17 the body is 15 bytes and
        // the next marker is looked for at i + 19; below 2 the body's size would be negative.
        const int length = byte(i + 2) << 8 | byte(i + 3);
        if (length < 2 || i + 2 + length > jpeg.size())
            return fail(QStringLiteral("bad segment length %1 at offset %2").arg(length).arg(i));
        segment.body = jpeg.mid(i + 4, length - 2);
        i += 2 + length;
        if (segment.marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a stuffed 0xFF00 nor RSTn.
            int expected = 0;
            while (i + 1 < jpeg.size()) {
                if (byte(i) != 0xFF || byte(i + 1) == 0x00) {
                    ++i;
                    continue;
                }
                const int m = byte(i + 1);
                if (m < 0xD0 || m > 0xD7)
                    break;
                if (m - 0xD0 != expected)
                    segment.restartsInOrder = false;
                // Restart markers cycle from D0 to D7: after D7 the sum is 8, which wraps to 0, so
                // D0 is expected next.
                expected = (m - 0xD0 + 1) % 8;
                segment.restarts.append(i);
                i += 2;
            }
            if (i + 1 >= jpeg.size()) {
                segments.append(segment);
                return fail(QStringLiteral("the scan at offset %1 has no end").arg(segment.at));
            }
        }
        segments.append(segment);
    }
    return segments;
}

int Word(const QByteArray& body, int at) {
    return static_cast<unsigned char>(body.at(at)) << 8 |
           static_cast<unsigned char>(body.at(at + 1));
}

QString MarkerName(int marker) {
    return QStringLiteral("FF%1").arg(marker, 2, 16, QLatin1Char('0')).toUpper();
}

JpegLayout ParseJpegLayout(const QByteArray& jpeg) {
    JpegLayout layout;
    if (!jpeg.startsWith("\xFF\xD8"))
        return layout;
    for (const JpegSegment& s : JpegSegments(jpeg)) {
        if ((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE)
            layout.metadata.append({s.at, s.End() - s.at});
        // The frame body holds the precision in byte 0, the height in bytes 1 and 2 and the width
        // in 3 and 4, hence at least five bytes.
        if ((s.marker == 0xC0 || s.marker == 0xC1 || s.marker == 0xC2) && s.body.size() >= 5) {
            layout.sofOffset = s.at;
            layout.size = QSize(Word(s.body, 3), Word(s.body, 1));
        }
        if (s.marker == 0xDD && s.body.size() >= 2)
            layout.restartInterval = Word(s.body, 0);
        // The walk stops at the first scan, so later segments don't alter the layout.
        if (s.marker == 0xDA) {
            layout.scanStart = s.End();
            layout.restarts = s.restarts;
            break;
        }
    }
    layout.valid = layout.scanStart >= 0 && layout.sofOffset >= 0;
    return layout;
}

QByteArray WithSofSize(const QByteArray& jpeg, uint16_t width, uint16_t height) {
    const JpegLayout layout = ParseJpegLayout(jpeg);
    QByteArray copy = jpeg;
    if (!layout.valid)
        return copy;
    // The marker and length take four bytes, so body byte 1, where the height starts, is at p + 5.
    // Each value is stored high byte first: 300 becomes 01 2C.
    const qsizetype p = layout.sofOffset;
    copy[p + 5] = static_cast<char>(height >> 8);
    copy[p + 6] = static_cast<char>(height & 0xFF);
    copy[p + 7] = static_cast<char>(width >> 8);
    copy[p + 8] = static_cast<char>(width & 0xFF);
    return copy;
}

} // namespace quillfen::testing
