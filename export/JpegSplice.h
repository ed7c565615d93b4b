#pragma once

#include <QImage>
#include <vector>

#include "core/Text.h"
#include "export/JpegEncoder.h"

namespace quillfen {

// A strip's JPEG at the cost of the rows its texts changed: baseline, quality 95, 4:4:4, Huffman
// tables made once from the blank picture, and a restart marker after every row of 8 x 8 blocks.
// A restart starts the entropy coding afresh (no DC prediction, byte-aligned), so with fixed
// tables a block row's coded bytes depend on its pixels alone: those of the blank picture are
// coded once and kept, and only the block rows the texts touch are coded per picture and spliced
// between them. The tables are optimised for the blank picture and widened to code every symbol,
// so the texts' blocks always have codes.
//
// The bytes are a function of the picture and the blank picture: they are those of coding the
// whole picture at once with the background's tables. Without a background the standard tables
// are used. The decoded pixels are those of any baseline coding of the same blocks at this
// quality, whatever its tables.
//
// Used by one thread at a time; made before a process forks, it is shared by the workers.
class JpegBackground {
public:
    // The blank picture: the surface before any text is written.
    explicit JpegBackground(const QImage& blank);

    const QImage& Blank() const { return blank_; }
    // Whether the blank picture could be coded; a background that could not is not used.
    bool Usable() const { return !segments_.empty(); }

    // The file's headers (through the start of scan) and each block row's coded bytes.
    const ByteString& Header() const { return header_; }
    const ByteString& Segment(size_t row) const { return segments_[row]; }
    const HuffmanTables& Tables() const { return tables_; }

private:
    QImage blank_;
    HuffmanTables tables_;
    ByteString header_;
    std::vector<ByteString> segments_;
};

// The picture as a complete JPEG file at the settings above, its unchanged block rows taken from
// the background where it has one of the same size. Empty for a null picture, one larger than
// libjpeg takes, or on a libjpeg error.
ByteString EncodeStripJpeg(const QImage& picture, JpegBackground* background = nullptr);

// The whole picture coded at once at those settings with the tables (null: the standard ones):
// what EncodeStripJpeg's splicing must equal. Empty on failure.
ByteString EncodeWholeJpeg(const QImage& picture, const HuffmanTables* tables);

} // namespace quillfen
