#include "JpegFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

#include "strip/EngineProfiles.h"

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
            if ((x / 6) % 3 == 0 && y > 60 && y < 80) {
                seed = seed * 1664525u + 1013904223u;
                r = static_cast<int>(seed >> 24);
                g = static_cast<int>((seed >> 16) & 0xFF) / 2;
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

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_interval = static_cast<unsigned int>(restartMcus);
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    cinfo.density_unit = 1;
    cinfo.X_density = 96;
    cinfo.Y_density = 96;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(w) * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
    std::free(out);
    return bytes;
}

QByteArray BaiduBackgroundOrStandIn() {
    const QByteArray real = EngineBackground(EngineRow(EngineBaidu));
    return real.isEmpty() ? MakeStandInJpeg(QSize(659, 127)) : real;
}

QByteArray GoogleBackgroundOrStandIn() {
    const QByteArray real = EngineBackground(EngineRow(EngineGoogle));
    return real.isEmpty() ? MakeStandInJpeg(QSize(651, 121)) : real;
}

JpegLayout ParseJpegLayout(const QByteArray& jpeg) {
    JpegLayout layout;
    const auto byte = [&](qsizetype i) { return static_cast<uint8_t>(jpeg.at(i)); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return layout;
    qsizetype p = 2;
    while (p + 4 <= jpeg.size()) {
        if (byte(p) != 0xFF)
            return layout;
        const uint8_t marker = byte(p + 1);
        if (marker == 0xFF) { // fill byte
            ++p;
            continue;
        }
        const qsizetype length = (byte(p + 2) << 8) | byte(p + 3);
        if (length < 2 || p + 2 + length > jpeg.size())
            return layout;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)
            layout.metadata.append({p, length + 2});
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            layout.sofOffset = p;
            layout.size = QSize((byte(p + 7) << 8) | byte(p + 8), (byte(p + 5) << 8) | byte(p + 6));
        }
        if (marker == 0xDD && length >= 4)
            layout.restartInterval = (byte(p + 4) << 8) | byte(p + 5);
        if (marker == 0xDA) {
            layout.scanStart = p + 2 + length;
            break;
        }
        p += 2 + length;
    }
    if (layout.scanStart < 0 || layout.sofOffset < 0)
        return layout;
    for (qsizetype i = layout.scanStart; i + 1 < jpeg.size(); ++i) {
        if (byte(i) != 0xFF)
            continue;
        const uint8_t next = byte(i + 1);
        if (next >= 0xD0 && next <= 0xD7)
            layout.restarts.append(i);
        else if (next == 0xD9)
            break;
    }
    layout.valid = true;
    return layout;
}

QByteArray WithSofSize(const QByteArray& jpeg, uint16_t width, uint16_t height) {
    const JpegLayout layout = ParseJpegLayout(jpeg);
    QByteArray copy = jpeg;
    if (!layout.valid)
        return copy;
    const qsizetype p = layout.sofOffset;
    copy[p + 5] = static_cast<char>(height >> 8);
    copy[p + 6] = static_cast<char>(height & 0xFF);
    copy[p + 7] = static_cast<char>(width >> 8);
    copy[p + 8] = static_cast<char>(width & 0xFF);
    return copy;
}

} // namespace quillfen::testing
