#include "strip/JpegDecoder.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "strip/LibjpegErrors.h"

namespace quillfen {
namespace {

bool FitsPixelCap(quint64 width, quint64 height) {
    return width > 0 && height > 0 && width * height * 4 <= kMaxPicturePixelBytes;
}

// Everything the decode touches lives here, outside the frame that calls setjmp, so nothing a
// longjmp skips over needs a destructor or holds an indeterminate value afterwards.
struct DecodeJob {
    jpeg_decompress_struct cinfo{};
    LibjpegErrors error{};
    std::vector<JSAMPLE> row;
    QImage image;
};

// Widens a decoded grey row to Format_RGB32: each value into all three channels.
void WidenGreyRow(const JSAMPLE* in, int width, QRgb* out) {
    for (int x = 0; x < width; ++x)
        out[x] = qRgb(in[x], in[x], in[x]);
}

// libjpeg-turbo's RGB output in Format_RGB32's byte order (0xFFRRGGBB in native endianness).
constexpr J_COLOR_SPACE kRgb32Space =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

bool Run(DecodeJob& job, const unsigned char* data, unsigned long size) {
    job.cinfo.err = SilentErrors(&job.error);
    if (setjmp(job.error.back))
        return false;

    jpeg_create_decompress(&job.cinfo);
    // Also bounds the library's own buffers (a progressive file keeps all coefficients).
    job.cinfo.mem->max_memory_to_use = static_cast<long>(kMaxPicturePixelBytes);
    // libjpeg-turbo's memory source supplies a fake end-of-image marker (with a warning) when the
    // data runs out early, which is what a premature end must do.
    jpeg_mem_src(&job.cinfo, data, size);
    if (jpeg_read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    // The default parameters decode at full size, so the header's size is the output size.
    if (!FitsPixelCap(job.cinfo.image_width, job.cinfo.image_height))
        return false;
    // Where the library chooses RGB it writes the same values straight into the picture's rows,
    // padded to four bytes, instead of three-byte rows widened afterwards.
    const bool colour = job.cinfo.out_color_space == JCS_RGB;
    if (colour)
        job.cinfo.out_color_space = kRgb32Space;
    else if (job.cinfo.out_color_space != JCS_GRAYSCALE)
        return false; // CMYK, YCCK: not one or three components
    if (!jpeg_start_decompress(&job.cinfo))
        return false;

    if (job.cinfo.output_components != (colour ? 4 : 1))
        return false;
    if (!FitsPixelCap(job.cinfo.output_width, job.cinfo.output_height))
        return false;
    const QSize outputSize(static_cast<int>(job.cinfo.output_width),
                           static_cast<int>(job.cinfo.output_height));
    if (job.image.size() != outputSize || job.image.format() != QImage::Format_RGB32 ||
        !job.image.isDetached())
        job.image = QImage(outputSize, QImage::Format_RGB32);
    if (job.image.isNull())
        return false;
    if (!colour)
        job.row.resize(job.cinfo.output_width);

    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        const int y = static_cast<int>(job.cinfo.output_scanline);
        JSAMPROW rows[1] = {colour ? job.image.scanLine(y) : job.row.data()};
        if (jpeg_read_scanlines(&job.cinfo, rows, 1) != 1)
            return false;
        if (!colour)
            WidenGreyRow(job.row.data(), job.image.width(),
                         reinterpret_cast<QRgb*>(job.image.scanLine(y)));
    }
    jpeg_finish_decompress(&job.cinfo);
    return true;
}

} // namespace

QImage DecodeJpeg(const ByteString& bytes, QImage reuse) {
    if (bytes.isEmpty())
        return {};
    DecodeJob job;
    job.image = std::move(reuse);
    const bool ok = Run(job, reinterpret_cast<const unsigned char*>(bytes.constData()),
                        static_cast<unsigned long>(bytes.size()));
    jpeg_destroy_decompress(&job.cinfo); // safe on a record that was never created: mem is null
    return ok ? std::move(job.image) : QImage();
}

} // namespace quillfen
