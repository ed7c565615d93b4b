#include "export/JpegEncoder.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace quillfen {
namespace {

// libjpeg's fatal errors jump back here instead of ending the process; its messages are silent.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->back, 1);
}

void Silent(j_common_ptr) {}

// One row of the picture in the components the file is made of.
void PackRow(const QRgb* in, int width, JpegOptions::Components components, JSAMPLE* out) {
    for (int x = 0; x < width; ++x) {
        const QRgb p = in[x];
        switch (components) {
        case JpegOptions::Components::Rgb:
            *out++ = static_cast<JSAMPLE>(qRed(p));
            *out++ = static_cast<JSAMPLE>(qGreen(p));
            *out++ = static_cast<JSAMPLE>(qBlue(p));
            break;
        case JpegOptions::Components::Grey:
            *out++ = static_cast<JSAMPLE>(qGray(p));
            break;
        case JpegOptions::Components::Cmyk:
            // Adobe's files store ink inverted (255 is none): cyan 255 - red is stored as red,
            // and no black at all.
            *out++ = static_cast<JSAMPLE>(qRed(p));
            *out++ = static_cast<JSAMPLE>(qGreen(p));
            *out++ = static_cast<JSAMPLE>(qBlue(p));
            *out++ = 255;
            break;
        }
    }
}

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

// Everything the compression needs, set up before the error handler's jump point, so that no
// local of the compressing function changes after it.
struct Job {
    const QImage* image;
    const JpegOptions* options;
    int components;
    std::vector<JSAMPLE> row;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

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

    const JpegOptions& options = *job->options;
    cinfo.image_width = static_cast<JDIMENSION>(job->image->width());
    cinfo.image_height = static_cast<JDIMENSION>(job->image->height());
    cinfo.input_components = job->components;
    cinfo.in_color_space = job->components == 1   ? JCS_GRAYSCALE
                           : job->components == 4 ? JCS_CMYK
                                                  : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.fullChroma)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = options.restartRows;
    cinfo.restart_interval = static_cast<unsigned int>(options.restartInterval);
    cinfo.JFIF_minor_version = static_cast<UINT8>(options.jfifMinorVersion);
    if (options.dotsPerInch > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(options.dotsPerInch);
    }
    cinfo.optimize_coding = options.optimizeCoding ? TRUE : FALSE;
    cinfo.dct_method = JDCT_ISLOW;

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        PackRow(reinterpret_cast<const QRgb*>(
                    job->image->constScanLine(static_cast<int>(cinfo.next_scanline))),
                job->image->width(), options.components, job->row.data());
        JSAMPROW rows[1] = {job->row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

ByteString EncodeJpeg(const QImage& picture, const JpegOptions& options) {
    if (picture.isNull() || picture.width() > JPEG_MAX_DIMENSION ||
        picture.height() > JPEG_MAX_DIMENSION)
        return {};
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return {};
    Job job{&image, &options, ComponentCount(options.components), {}};
    job.row.resize(static_cast<size_t>(image.width()) * static_cast<size_t>(job.components));
    const bool done = Compress(&job);
    ByteString bytes;
    if (done)
        bytes =
            ByteString(reinterpret_cast<const char*>(job.buffer), static_cast<qsizetype>(job.size));
    std::free(job.buffer);
    return bytes;
}

} // namespace quillfen
