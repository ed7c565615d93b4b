/*
 * Supplies JPEG bytes for tests: an engine's background if it is not empty, otherwise a drawn
 * picture run through EncodeJpeg. The noise starts from a constant seed, so the pixels depend on
 * the size alone and repeat on each call.
 */
#include "JpegFixtures.h"

#include <QImage>
#include <vector>

#include "export/JpegEncoder.h"
#include "strip/EngineTable.h"

namespace quillfen::testing {

QByteArray MakeStandInJpeg(QSize size, int restartMcus) {
    const int w = size.width();
    const int h = size.height();
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 3];
            // White page, a grey frame like a search box, and noisy "glyph" blocks.
            int r = 255, g = 255, b = 255;
            if ((y == 20 || y == 50) && x > 10 && x < w - 10)
                r = g = b = 123;
            // Columns 0-5, 18-23 and so on, in rows 61-79; a picture under 62 rows high gets no
            // noise.
            if ((x / 6) % 3 == 0 && y > 60 && y < 80) {
                seed = seed * 1664525u + 1013904223u;
                r = static_cast<int>(seed >> 24);
                g = static_cast<int>((seed >> 16) & 0xFF) / 2;
                // Ramps from 0 at the left to 255 at the last column; the guard avoids dividing by
                // zero at width 1.
                b = (x * 255) / (w > 1 ? w - 1 : 1);
            }
            if (y > 90 && (x + y) % 11 < 4) { // blue, so red text stays easy to find
                r = g = 0;
                b = 204;
            }
            p[0] = static_cast<unsigned char>(r);
            p[1] = static_cast<unsigned char>(g);
            p[2] = static_cast<unsigned char>(b);
        }
    }

    // QImage borrows rgb, which must outlive it. The stride is explicit because rows are unpadded:
    // 659 pixels take 1977 bytes, not the 4-byte-aligned 1980 QImage would assume.
    const QImage picture(rgb.data(), w, h, w * 3, QImage::Format_RGB888);
    JpegOptions options;
    options.quality = 90;
    options.restartInterval = restartMcus;
    options.jfifMinorVersion = 2;
    options.dotsPerInch = 96;
    options.optimizeCoding = false;
    return EncodeJpeg(picture, options);
}

QByteArray BaiduBackgroundOrStandIn() {
    const QByteArray real = EngineBackground(EngineRow(EngineBaidu));
    return real.isEmpty() ? MakeStandInJpeg(QSize(659, 127)) : real;
}

QByteArray GoogleBackgroundOrStandIn() {
    const QByteArray real = EngineBackground(EngineRow(EngineGoogle));
    return real.isEmpty() ? MakeStandInJpeg(QSize(651, 121)) : real;
}

} // namespace quillfen::testing
