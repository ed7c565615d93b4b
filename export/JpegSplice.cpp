#include "export/JpegSplice.h"

#include <algorithm>
#include <array>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <jpeglib.h>
#include <new>

namespace quillfen {
namespace {

constexpr int kBlockRow = 8; // pixel rows per row of blocks at 4:4:4

// Codes the block rows listed (in order) of the picture as one picture at the strip's settings:
// quality 95, 4:4:4, a restart after every block row, the tables given (null: libjpeg's standard
// ones), or optimised for these rows and kept in optimised. Empty on failure.
ByteString CodeBlockRows(const QImage& picture, const std::vector<int>& blockRows,
                         const HuffmanTables* tables, HuffmanTables* optimised = nullptr) {
    JpegRows rows;
    rows.width = picture.width();
    for (int blockRow : blockRows)
        for (int y = blockRow * kBlockRow;
             y < std::min(picture.height(), (blockRow + 1) * kBlockRow); ++y)
            rows.rows.push_back(picture.constScanLine(y));
    JpegOptions options;
    options.restartRows = 1;
    options.optimizeCoding = optimised != nullptr;
    return CompressJpeg(rows, options, tables, optimised);
}

// Splits a file coded as above into its headers, through the start of scan, and the coded bytes
// of each block row, without the markers between them; false when it is not such a file.
bool SplitScan(const ByteString& file, ByteString* header, std::vector<ByteString>* segments) {
    const auto* b = reinterpret_cast<const unsigned char*>(file.constData());
    const qsizetype n = file.size();
    if (n < 4 || b[0] != 0xff || b[1] != 0xd8)
        return false;
    qsizetype at = 2;
    for (;;) {
        if (at + 4 > n || b[at] != 0xff)
            return false;
        const unsigned char marker = b[at + 1];
        const qsizetype length = (b[at + 2] << 8) | b[at + 3];
        at += 2 + length;
        if (marker == 0xda)
            break;
    }
    if (at > n)
        return false;
    *header = file.left(at);
    qsizetype start = at;
    for (qsizetype i = at; i + 1 < n; ++i) {
        if (b[i] != 0xff || b[i + 1] == 0x00)
            continue;
        const unsigned char marker = b[i + 1];
        if (marker < 0xd0 || (marker > 0xd7 && marker != 0xd9))
            return false;
        segments->push_back(file.mid(start, i - start));
        if (marker == 0xd9)
            return true;
        start = i + 2;
        ++i;
    }
    return false;
}

// The symbols a table codes: DC, the size of a difference, 0 to 11 at 8 bits; AC, a run of zeros
// and a size (1 to 10), or the end of block and the run of 16 zeros.
std::vector<int> Symbols(bool dc) {
    std::vector<int> symbols;
    if (dc) {
        for (int size = 0; size <= 11; ++size)
            symbols.push_back(size);
        return symbols;
    }
    symbols = {0x00, 0xf0};
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size)
            symbols.push_back(run << 4 | size);
    return symbols;
}

// A Huffman table for the counts (the procedure of the JPEG standard's Annex K.2, codes of at most
// 16 bits, none of all ones); false when the codes would grow too long to fix.
bool OptimalTable(std::array<long, 257> freq, std::array<UINT8, 17>* bits,
                  std::array<UINT8, 256>* values) {
    std::array<int, 257> size{};
    std::array<int, 257> others;
    others.fill(-1);
    freq[256] = 1; // a place-holder, so that no real code is all ones
    for (;;) {
        int c1 = -1;
        int c2 = -1;
        long v = 1L << 62;
        for (int i = 0; i <= 256; ++i)
            if (freq[i] && freq[i] <= v) {
                v = freq[i];
                c1 = i;
            }
        v = 1L << 62;
        for (int i = 0; i <= 256; ++i)
            if (freq[i] && freq[i] <= v && i != c1) {
                v = freq[i];
                c2 = i;
            }
        if (c2 < 0)
            break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        ++size[c1];
        while (others[c1] >= 0) {
            c1 = others[c1];
            ++size[c1];
        }
        others[c1] = c2;
        ++size[c2];
        while (others[c2] >= 0) {
            c2 = others[c2];
            ++size[c2];
        }
    }
    std::array<int, 33> count{};
    for (int i = 0; i <= 256; ++i) {
        if (size[i] > 32)
            return false;
        if (size[i])
            ++count[size[i]];
    }
    for (int i = 32; i > 16; --i)
        while (count[i] > 0) {
            int j = i - 2;
            while (count[j] == 0)
                --j;
            count[i] -= 2;
            ++count[i - 1];
            count[j + 1] += 2;
            --count[j];
        }
    int longest = 16;
    while (count[longest] == 0)
        --longest;
    --count[longest]; // the place-holder's code
    bits->fill(0);
    for (int i = 1; i <= 16; ++i)
        (*bits)[i] = static_cast<UINT8>(count[i]);
    values->fill(0);
    size_t p = 0;
    for (int length = 1; length <= 32; ++length)
        for (int j = 0; j < 256; ++j)
            if (size[j] == length)
                (*values)[p++] = static_cast<UINT8>(j);
    return true;
}

// Tables optimised for the blank picture, widened to code every symbol: a symbol the background
// has keeps about its length, one it lacks gets one of the longest codes. A picture's texts then
// always find a code.
bool WidenedTables(const HuffmanTables& blank, HuffmanTables* widened) {
    for (int t = 0; t < 4; ++t) {
        std::array<int, 256> length{};
        size_t p = 0;
        for (int l = 1; l <= 16; ++l)
            for (int n = 0; n < blank.bits[t][l]; ++n)
                length[blank.values[t][p++]] = l;
        std::array<long, 257> freq{};
        for (int symbol : Symbols(t < 2))
            freq[symbol] = length[symbol] ? 1L << (17 - length[symbol]) : 1;
        if (!OptimalTable(freq, &widened->bits[t], &widened->values[t]))
            return false;
    }
    return true;
}

int BlockRows(const QImage& picture) {
    return (picture.height() + kBlockRow - 1) / kBlockRow;
}

bool SameBlockRow(const QImage& a, const QImage& b, int blockRow) {
    const size_t length = static_cast<size_t>(a.width()) * 4;
    for (int y = blockRow * kBlockRow; y < std::min(a.height(), (blockRow + 1) * kBlockRow); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), length) != 0)
            return false;
    return true;
}

ByteString Spliced(const QImage& picture, const JpegBackground& background) {
    const int rows = BlockRows(picture);
    std::vector<int> changed;
    for (int r = 0; r < rows; ++r)
        if (!SameBlockRow(picture, background.Blank(), r))
            changed.push_back(r);
    if (static_cast<int>(changed.size()) == rows)
        return CodeBlockRows(picture, changed, &background.Tables());
    ByteString coded;
    ByteString ignored;
    std::vector<ByteString> fresh;
    if (!changed.empty()) {
        coded = CodeBlockRows(picture, changed, &background.Tables());
        if (coded.isEmpty() || !SplitScan(coded, &ignored, &fresh) ||
            fresh.size() != changed.size())
            return {};
    }
    qsizetype size = background.Header().size() + 2 + 2 * rows;
    for (int r = 0; r < rows; ++r)
        size += background.Segment(static_cast<size_t>(r)).size();
    for (const ByteString& segment : fresh)
        size += segment.size();
    ByteString file;
    file.reserve(size);
    file.append(background.Header());
    size_t next = 0;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) {
            const char restart[2] = {'\xff', static_cast<char>(0xd0 + (r - 1) % 8)};
            file.append(restart, 2);
        }
        if (next < changed.size() && changed[next] == r)
            file.append(fresh[next++]);
        else
            file.append(background.Segment(static_cast<size_t>(r)));
    }
    file.append("\xff\xd9", 2);
    return file;
}

std::vector<int> EveryBlockRow(const QImage& picture) {
    std::vector<int> all(static_cast<size_t>(BlockRows(picture)));
    for (size_t r = 0; r < all.size(); ++r)
        all[r] = static_cast<int>(r);
    return all;
}

QImage AsRgb32(const QImage& picture) {
    return picture.format() == QImage::Format_RGB32 ? picture
                                                    : picture.convertToFormat(QImage::Format_RGB32);
}

bool Codable(const QImage& picture) {
    return !picture.isNull() && picture.width() <= JPEG_MAX_DIMENSION &&
           picture.height() <= JPEG_MAX_DIMENSION;
}

} // namespace

JpegBackground::JpegBackground(const QImage& blank) : blank_(AsRgb32(blank)) {
    if (!Codable(blank_))
        return;
    HuffmanTables optimised;
    if (CodeBlockRows(blank_, EveryBlockRow(blank_), nullptr, &optimised).isEmpty() ||
        !WidenedTables(optimised, &tables_))
        return;
    const ByteString coded = CodeBlockRows(blank_, EveryBlockRow(blank_), &tables_);
    std::vector<ByteString> segments;
    if (!coded.isEmpty() && SplitScan(coded, &header_, &segments) &&
        static_cast<int>(segments.size()) == BlockRows(blank_))
        segments_ = std::move(segments);
}

ByteString EncodeWholeJpeg(const QImage& picture, const HuffmanTables* tables) {
    if (!Codable(picture))
        return {};
    try {
        const QImage image = AsRgb32(picture);
        return image.isNull() ? ByteString() : CodeBlockRows(image, EveryBlockRow(image), tables);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

ByteString EncodeStripJpeg(const QImage& picture, JpegBackground* background) {
    if (!Codable(picture))
        return {};
    try {
        const QImage image = AsRgb32(picture);
        if (image.isNull())
            return {};
        if (background && background->Usable() && background->Blank().size() == image.size())
            return Spliced(image, *background);
        return CodeBlockRows(image, EveryBlockRow(image), nullptr);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace quillfen
