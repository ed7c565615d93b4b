#pragma once

#include <QImage>
#include <array>
#include <vector>

#include "core/Text.h"

namespace quillfen {

// How a picture is compressed. The defaults are those of a saved strip: baseline, quality 95,
// full-resolution colour (4:4:4) so that the thin red underlines stay crisp.
struct JpegOptions {
    enum class Components { Rgb, Grey, Cmyk };
    int quality = 95;
    Components components = Components::Rgb;
    bool fullChroma = true; // 1x1 sampling in every component; false: the library's 4:2:0
    bool progressive = false;
    int restartRows = 0;        // a restart marker after every this many MCU rows; 0: none
    int restartInterval = 0;    // or after every this many MCUs; 0: none
    int jfifMinorVersion = 1;   // JFIF 1.01 unless asked otherwise
    int dotsPerInch = 0;        // the JFIF density; 0: none given (aspect ratio 1:1)
    bool optimizeCoding = true; // smaller Huffman tables; the file stays baseline
};

// The Huffman tables of a JPEG: DC luminance, DC chrominance, AC luminance, AC chrominance, each
// as its DHT segment gives it (code counts by length 1 to 16 at [1..16], the symbols in order).
struct HuffmanTables {
    std::array<std::array<unsigned char, 17>, 4> bits{};
    std::array<std::array<unsigned char, 256>, 4> values{};
};

// The rows of a picture to compress, each width pixels of the layout: Format_RGB32 words as they
// are (read by libjpeg-turbo itself, no packed copy), or packed samples of the file's components.
struct JpegRows {
    enum class Layout { Rgb32, Rgb, Grey, Cmyk };
    int width = 0;
    std::vector<const unsigned char*> rows;
    Layout layout = Layout::Rgb32;
};

// The rows as a complete JPEG file through libjpeg-turbo at the options (their components are
// the layout's): the one compress setup of every JPEG the program writes. tables, when given,
// code the file instead of the library's standard or optimised ones; optimised, when given,
// receives the tables the optimising pass made (with options.optimizeCoding). Empty when the
// library reports an error; says nothing.
ByteString CompressJpeg(const JpegRows& rows, const JpegOptions& options,
                        const HuffmanTables* tables = nullptr, HuffmanTables* optimised = nullptr);

// The picture as a complete JPEG file at the options: the general encoder, for the tests'
// reference files and the tools that make the header pictures. Empty for a null picture, one
// larger than the library takes, or on a library error.
ByteString EncodeJpeg(const QImage& picture, const JpegOptions& options = {});

} // namespace quillfen
