#pragma once

#include <QImage>
#include <cstdint>

#include "core/Text.h"

namespace quillfen {

// The most pixels a picture may have to be exported: 64 Mi pixels, 256 MiB as a 32-bit picture
// (the stretched copy) and at most 256 MiB of 24-bit rows. Larger requests give an empty
// result rather than an allocation that could take the machine down.
inline constexpr int64_t MaxExportPixels = int64_t{64} * 1024 * 1024;

// The picture as a complete 24-bit BMP file: file header, 40-byte info header, no colour
// table, rows bottom-up as blue, green, red with zero padding. Empty for a null picture, one
// larger than MaxExportPixels, or when the memory cannot be had.
ByteString EncodeBmp24(const QImage& picture);

// The rows' packer: count 0xAARRGGBB pixels into 3 * count bytes blue, green, red. The alpha
// byte is dropped and nothing is written past the last pixel's red byte.
void PackBgrRow(const QRgb* from, int64_t count, unsigned char* to);

// The same for any processor: what PackBgrRow does where the processor lacks SSSE3.
void PackBgrRowPortable(const QRgb* from, int64_t count, unsigned char* to);

} // namespace quillfen
