#include "export/PngEncoder.h"

#include <csetjmp>
#include <png.h>
#include <zlib.h>

namespace quillfen {

namespace {

// What the libpng calls share; it lives outside the setjmp frame, so a longjmp loses nothing.
struct PngJob {
    const QImage* image = nullptr;
    ByteString bytes;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

void Append(png_structp png, png_bytep data, png_size_t size) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    job->bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void Flush(png_structp) {}

void Silent(png_structp, png_const_charp) {}

// Runs the encoder; false on any libpng error. No C++ object with a destructor lives in this
// frame.
bool Encode(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    const QImage& image = *job->image;
    png_set_write_fn(job->png, job, Append, Flush);
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(job->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(job->png, 1);
    png_set_compression_strategy(job->png, Z_RLE);
    png_write_info(job->png, job->info);
    // Format_RGB32 rows are 0xffRRGGBB words: B, G, R, filler in memory.
    png_set_filler(job->png, 0, PNG_FILLER_AFTER);
    png_set_bgr(job->png);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(job->png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(job->png, job->info);
    return true;
}

} // namespace

ByteString EncodePng(const QImage& picture) {
    if (picture.isNull())
        return {};
    const QImage rgb32 = picture.format() == QImage::Format_RGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    PngJob job;
    job.image = &rgb32;
    job.bytes.reserve(static_cast<qsizetype>(rgb32.width()) * rgb32.height() / 2 + 1024);
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Silent, Silent);
    if (!job.png)
        return {};
    job.info = png_create_info_struct(job.png);
    const bool done = job.info && Encode(&job);
    png_destroy_write_struct(&job.png, &job.info);
    return done ? job.bytes : ByteString();
}

} // namespace quillfen
