/*
 * Turns a picture, or rows of samples that are already laid out, into JPEG bytes in memory with
 * libjpeg. EncodeJpeg converts the picture to 32-bit pixels, packs them into the file's components
 * and passes row pointers to CompressJpeg. That bundles its arguments into a Job, lets Compress
 * drive libjpeg, and takes the result from the buffer libjpeg filled. Huffman tables can be loaded
 * before compression and read back after it. A failure on the way comes back as an empty
 * ByteString.
 */
#include "export/JpegEncoder.h"

#include <cstdlib>
#include <cstring>

#include "strip/LibjpegErrors.h"

namespace quillfen {
namespace {

// One row of the picture in the components the file is made of.
void PackRow(const QRgb* in, int width, JpegOptions::Components components, unsigned char* out) {
    for (int x = 0; x < width; ++x) {
        const QRgb p = in[x];
        switch (components) {
        case JpegOptions::Components::Rgb:
            *out++ = static_cast<unsigned char>(qRed(p));
            *out++ = static_cast<unsigned char>(qGreen(p));
            *out++ = static_cast<unsigned char>(qBlue(p));
            break;
        // qGray weighs the channels as (11 red + 16 green + 5 blue) / 32, so pure red becomes 2805
        // / 32 = 87.
        case JpegOptions::Components::Grey:
            *out++ = static_cast<unsigned char>(qGray(p));
            break;
        case JpegOptions::Components::Cmyk:
            // Adobe's files store ink inverted (255 is none): cyan 255 - red is stored as red,
            // and no black at all.
            *out++ = static_cast<unsigned char>(qRed(p));
            *out++ = static_cast<unsigned char>(qGreen(p));
            *out++ = static_cast<unsigned char>(qBlue(p));
            *out++ = 255;
            break;
        }
    }
}

// Has to equal the bytes PackRow writes per pixel, since EncodeJpeg sizes its buffer by it: a CMYK
// row 5 pixels wide takes 20 bytes.
int ComponentCount(JpegOptions::Components components) {
    switch (components) {
    case JpegOptions::Components::Grey:
        return 1;
    case JpegOptions::Components::Cmyk:
        return 4;
    case JpegOptions::Components::Rgb:
        break;
    }
    return 3;
}

// Samples per pixel of a row layout, and the colour space libjpeg reads it as.
int InputComponents(JpegRows::Layout layout) {
    switch (layout) {
    case JpegRows::Layout::Rgb:
        return 3;
    case JpegRows::Layout::Grey:
        return 1;
    // The unused byte of an Rgb32 pixel counts as a sample, because libjpeg steps over it.
    case JpegRows::Layout::Rgb32:
    case JpegRows::Layout::Cmyk:
        break;
    }
    return 4;
}

J_COLOR_SPACE InputSpace(JpegRows::Layout layout) {
    switch (layout) {
    case JpegRows::Layout::Rgb:
        return JCS_RGB;
    case JpegRows::Layout::Grey:
        return JCS_GRAYSCALE;
    case JpegRows::Layout::Cmyk:
        return JCS_CMYK;
    case JpegRows::Layout::Rgb32:
        break;
    }
    // Format_RGB32's 0xffRRGGBB words in memory order.
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
}

// The four tables in cinfo: DC luminance and chrominance, then AC.
JHUFF_TBL* Table(jpeg_compress_struct* cinfo, int i) {
    // 0 and 1 give DC tables 0 and 1; 2 and 3 give AC tables 0 and 1. The pointers are null until
    // jpeg_set_defaults has run.
    return i < 2 ? cinfo->dc_huff_tbl_ptrs[i] : cinfo->ac_huff_tbl_ptrs[i - 2];
}

// Everything the compression needs, set up before the error handler's jump point, so that no
// local of the compressing function changes after it.
struct Job {
    const JpegRows* rows;
    const JpegOptions* options;
    const HuffmanTables* tables;
    HuffmanTables* optimised;
    unsigned char* buffer = nullptr;
    // Final only once jpeg_finish_compress has run, as is buffer.
    unsigned long size = 0;
};

bool Compress(Job* job) {
    jpeg_compress_struct cinfo{};
    LibjpegErrors errors{};
    // Set before jpeg_create_compress, which can itself report an error.
    cinfo.err = SilentErrors(&errors);
    // An error in a libjpeg call below lands here a second time, with a non-zero value.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job->buffer, &job->size);

    const JpegOptions& options = *job->options;
    cinfo.image_width = static_cast<JDIMENSION>(job->rows->width);
    cinfo.image_height = static_cast<JDIMENSION>(job->rows->rows.size());
    cinfo.input_components = InputComponents(job->rows->layout);
    cinfo.in_color_space = InputSpace(job->rows->layout);
    // Picks the file's colour space and sampling from in_color_space, so that is set first; it
    // also resets the settings below, so they follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.fullChroma)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    // When not zero, this overrides restart_interval: 2 rows in a picture 160 pixels wide with
    // 16-pixel MCUs make an interval of 20 MCUs.
    cinfo.restart_in_rows = options.restartRows;
    cinfo.restart_interval = static_cast<unsigned int>(options.restartInterval);
    cinfo.JFIF_minor_version = static_cast<UINT8>(options.jfifMinorVersion);
    // Otherwise the default stays: no unit, and a 1:1 pixel ratio. Density lives in the JFIF
    // header, which libjpeg does not write for CMYK.
    if (options.dotsPerInch > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(options.dotsPerInch);
    }
    cinfo.optimize_coding = options.optimizeCoding ? TRUE : FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    if (job->tables)
        for (int i = 0; i < 4; ++i) {
            // Overwrites the standard tables in place, before jpeg_start_compress. They shape the
            // file only without optimised coding, which progressive mode forces on.
            JHUFF_TBL* table = Table(&cinfo, i);
            std::memcpy(table->bits, job->tables->bits[i].data(), 17);
            std::memcpy(table->huffval, job->tables->values[i].data(), 256);
        }

    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes rows it does not write to as non-const samples.
    auto** rows =
        const_cast<JSAMPARRAY>(reinterpret_cast<const JSAMPLE* const*>(job->rows->rows.data()));
    jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(job->rows->rows.size()));
    jpeg_finish_compress(&cinfo);
    // The optimising pass leaves its tables in cinfo.
    if (job->optimised)
        for (int i = 0; i < 4; ++i) {
            // Read after the finish, which runs the optimising pass, and before the destroy, which
            // frees the tables. A grey picture uses only 0 and 2; the others stay as they were
            // set.
            const JHUFF_TBL* table = Table(&cinfo, i);
            std::memcpy(job->optimised->bits[i].data(), table->bits, 17);
            std::memcpy(job->optimised->values[i].data(), table->huffval, 256);
        }
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

ByteString CompressJpeg(const JpegRows& rows, const JpegOptions& options,
                        const HuffmanTables* tables, HuffmanTables* optimised) {
    Job job{&rows, &options, tables, optimised};
    const bool done = Compress(&job);
    ByteString bytes;
    if (done)
        bytes =
            ByteString(reinterpret_cast<const char*>(job.buffer), static_cast<qsizetype>(job.size));
    // jpeg_mem_dest allocates with malloc, hence free and not delete.
    std::free(job.buffer);
    return bytes;
}

ByteString EncodeJpeg(const QImage& picture, const JpegOptions& options) {
    if (picture.isNull() || picture.width() > JPEG_MAX_DIMENSION ||
        picture.height() > JPEG_MAX_DIMENSION)
        return {};
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // The samples packed in the file's components, all rows at once.
    const auto rowLength = static_cast<size_t>(image.width()) *
                           static_cast<size_t>(ComponentCount(options.components));
    // Sized once and never grown, because rows keeps pointers into it.
    std::vector<unsigned char> packed(rowLength * static_cast<size_t>(image.height()));
    JpegRows rows;
    rows.width = image.width();
    rows.layout = options.components == JpegOptions::Components::Grey   ? JpegRows::Layout::Grey
                  : options.components == JpegOptions::Components::Cmyk ? JpegRows::Layout::Cmyk
                                                                        : JpegRows::Layout::Rgb;
    for (int y = 0; y < image.height(); ++y) {
        unsigned char* row = packed.data() + rowLength * static_cast<size_t>(y);
        PackRow(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width(),
                options.components, row);
        rows.rows.push_back(row);
    }
    return CompressJpeg(rows, options);
}

} // namespace quillfen
