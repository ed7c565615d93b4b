#pragma once

#include <QImage>
#include <cstdint>

#include "core/Text.h"

namespace quillfen {

// The most pixels a picture may have to be exported: 64 Mi pixels, 256 MiB as a 32-bit picture
// (the stretched copy) and at most 256 MiB of 24-bit rows. Larger requests give an empty
// result rather than an allocation that could take the machine down.
inline constexpr int64_t MaxExportPixels = int64_t{64} * 1024 * 1024;

inline constexpr int BmpFileHeaderSize = 14;
inline constexpr int BmpInfoHeaderSize = 40;
inline constexpr int BmpPixelOffset = BmpFileHeaderSize + BmpInfoHeaderSize;

// Bytes of one 24-bit row: 3 per pixel, padded to a multiple of 4.
constexpr int64_t BmpRowSize(int64_t width) {
    return (24 * width + 31) / 32 * 4;
}

// The picture as a complete 24-bit BMP file: file header, 40-byte info header, no colour
// table, rows bottom-up as blue, green, red with zero padding. Empty for a null picture, one
// larger than MaxExportPixels, or when the memory cannot be had.
ByteString EncodeBmp24(const QImage& picture);

// Packs count 0xAARRGGBB pixels into 3 * count bytes blue, green, red; the alpha byte is
// dropped. Writes nothing past the last pixel's red byte.
using BgrRowPacker = void (*)(const QRgb* from, int64_t count, unsigned char* to);

// Works on every processor.
void PackBgrRowPortable(const QRgb* from, int64_t count, unsigned char* to);

// The SSSE3 packer (byte shuffles, 16 pixels a step), or null when this processor or build
// has none. EncodeBmp24 uses it where there is one.
BgrRowPacker Ssse3BgrRowPacker();

} // namespace quillfen
