#pragma once

#include <QImage>
#include <map>
#include <memory>
#include <utility>

#include "core/Text.h"

namespace quillfen {

class RowDeflater;

// A PNG of a strip at the cost of the rows its texts changed. Most of a strip's rows are the
// engine's background, whatever the texts: the runs of such rows are deflated once and kept, and
// only the other rows are deflated per picture. Each run is a piece of raw deflate ending in a
// full flush, so no back-reference reaches into the piece before; the pieces are joined into the
// one zlib stream of a single IDAT, closed by an empty final block, and the checksums are joined
// with adler32_combine and crc32_combine.
//
// The bytes are a function of the picture and the blank picture alone: a kept run is exactly what
// deflating its rows again gives, so what is kept only saves time. Two callers with the same blank
// picture write the same file.
//
// Used by one thread at a time. Made before a process forks its workers, what it has kept is
// shared by them.
class PngBackground {
public:
    // The blank picture: the surface as it is before any text is written, in Format_RGB32.
    explicit PngBackground(const QImage& blank);
    ~PngBackground();
    PngBackground(const PngBackground&) = delete;
    PngBackground& operator=(const PngBackground&) = delete;

    const QImage& Blank() const { return blank_; }

    // One run of rows deflated, with what the checksums need.
    struct Piece {
        ByteString deflated; // raw deflate, ending byte-aligned after a full flush
        uint32_t adler = 1;  // of the filtered rows
        uint32_t crc = 0;    // of the deflated bytes
        size_t rawLength = 0;
    };
    // The blank rows [first, end) as a piece; null when it cannot be made (memory).
    const Piece* KeptRun(int first, int end);

    // Deflates picture rows [first, end) onto the end of out, carrying adler on over the filtered
    // rows; false on a coder's error.
    bool DeflateRows(const QImage& picture, int first, int end, ByteString* out,
                     unsigned long* adler);

private:
    QImage blank_;
    std::map<std::pair<int, int>, Piece> kept_;
    qsizetype keptBytes_ = 0;
    Piece overflow_; // the last run made past the bound of what is kept
    std::unique_ptr<RowDeflater> deflater_;
};

// The picture as a complete PNG file (8-bit RGB, no filters), its rows spliced from the
// background's kept runs (zlib, level 1) where they equal its blank picture, the other rows coded
// per picture (ISA-L, level 1). Without a background, or for a picture of another size, the whole
// picture is one run of changed rows. Empty for a null picture or on failure.
ByteString EncodePng(const QImage& picture, PngBackground* background = nullptr);

} // namespace quillfen
