#include "export/JpegSplice.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <new>

namespace quillfen {
namespace {

constexpr int kBlockRow = 8; // pixel rows per row of blocks at 4:4:4

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->back, 1);
}

void Silent(j_common_ptr) {}

// The rows to code, set up before the jump point so that nothing the compressing function
// changes lives in its frame.
struct Job {
    int width = 0;
    std::vector<JSAMPROW> rows;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// Codes the rows as one picture at the strip's settings. Format_RGB32 rows go in as they are:
// libjpeg-turbo reads the 0xffRRGGBB words itself, so no packed copy is made.
bool Compress(Job* job) {
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpBack;
    errors.base.output_message = Silent;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job->buffer, &job->size);
    cinfo.image_width = static_cast<JDIMENSION>(job->width);
    cinfo.image_height = static_cast<JDIMENSION>(job->rows.size());
    cinfo.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.in_color_space = JCS_EXT_BGRX;
#else
    cinfo.in_color_space = JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    cinfo.restart_in_rows = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, job->rows.data(), static_cast<JDIMENSION>(job->rows.size()));
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Codes the block rows listed (in order) of the picture; empty on failure.
ByteString CodeBlockRows(const QImage& picture, const std::vector<int>& blockRows) {
    Job job;
    job.width = picture.width();
    for (int blockRow : blockRows)
        for (int y = blockRow * kBlockRow;
             y < std::min(picture.height(), (blockRow + 1) * kBlockRow); ++y)
            job.rows.push_back(const_cast<JSAMPROW>(picture.constScanLine(y)));
    ByteString bytes;
    if (Compress(&job))
        bytes =
            ByteString(reinterpret_cast<const char*>(job.buffer), static_cast<qsizetype>(job.size));
    std::free(job.buffer);
    return bytes;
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
    if (static_cast<int>(changed.size()) == rows) {
        std::vector<int> all(changed);
        return CodeBlockRows(picture, all);
    }
    ByteString coded;
    ByteString ignored;
    std::vector<ByteString> fresh;
    if (!changed.empty()) {
        coded = CodeBlockRows(picture, changed);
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
    const ByteString coded = CodeBlockRows(blank_, EveryBlockRow(blank_));
    std::vector<ByteString> segments;
    if (!coded.isEmpty() && SplitScan(coded, &header_, &segments) &&
        static_cast<int>(segments.size()) == BlockRows(blank_))
        segments_ = std::move(segments);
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
        return CodeBlockRows(image, EveryBlockRow(image));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace quillfen
