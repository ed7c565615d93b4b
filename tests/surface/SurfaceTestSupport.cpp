/*
 * Supplies the drawing tests with pictures and JPEG bytes, and with the means to compare results.
 * EncodeJpeg compresses a picture through libjpeg. DecodeWithDjpeg passes JPEG bytes through
 * temporary files to the external djpeg program and parses its answer with ReadPnm, which gives a
 * reference decoded outside the test process. FirstDifference compares sizes first, then colours,
 * and stores both pictures through SaveForInspection only when they differ. Apart from those saved
 * files, nothing is kept from one call to the next.
 */
#include "SurfaceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace quillfen::testing {

ByteString EncodeJpeg(const QImage& source, const JpegOptions& options) {
    // RGB32 stores one 32-bit QRgb per pixel, which the cast of each scan line below relies on.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error); // a test fixture may abort on a library error
    // The error manager must be in place before this call, since creating the object can already
    // report an error through it.
    jpeg_create_compress(&cinfo);
    // Starting from null and zero makes jpeg_mem_dest allocate the output with malloc and enlarge
    // it as needed.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = static_cast<JDIMENSION>(image.width());
    cinfo.image_height = static_cast<JDIMENSION>(image.height());
    int components = 3;
    // Grey wins when both grey and cmyk are set.
    if (options.grey) {
        components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
    } else if (options.cmyk) {
        components = 4;
        cinfo.in_color_space = JCS_CMYK;
    } else {
        cinfo.in_color_space = JCS_RGB;
    }
    cinfo.input_components = components;
    // The defaults depend on the input colour space and component count, so those come first. This
    // call also resets the coding parameters, so quality, sampling, progression and restarts must
    // follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    // The default for colour samples luma 2x2 against 1x1 for chroma; equal factors keep chroma at
    // full resolution. A grey JPEG has a single component, so the loop is limited to
    // three-component output.
    if (options.fullChroma && components == 3)
        for (int c = 0; c < 3; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = options.restartRows;
    jpeg_start_compress(&cinfo, TRUE);

    std::vector<JSAMPLE> row(static_cast<size_t>(image.width()) * components);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* in = reinterpret_cast<const QRgb*>(
            image.constScanLine(static_cast<int>(cinfo.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = in[x];
            JSAMPLE* out = row.data() + static_cast<size_t>(x) * components;
            if (components == 1) {
                out[0] = static_cast<JSAMPLE>(qGray(p));
            } else if (components == 3) {
                out[0] = static_cast<JSAMPLE>(qRed(p));
                out[1] = static_cast<JSAMPLE>(qGreen(p));
                out[2] = static_cast<JSAMPLE>(qBlue(p));
            } else {
                // Each ink is the complement of its channel and black stays 0: the colour (200,
                // 30, 30) becomes 55, 225, 225, 0.
                out[0] = static_cast<JSAMPLE>(255 - qRed(p));
                out[1] = static_cast<JSAMPLE>(255 - qGreen(p));
                out[2] = static_cast<JSAMPLE>(255 - qBlue(p));
                out[3] = 0;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing flushes the last data and stores the final pointer and length in buffer and size,
    // so neither may be read earlier. Destroying the object leaves the buffer to the caller, hence
    // the free below.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    ByteString bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

// The generator is seeded and drawn from once per pixel in row order, so the same size and seed
// give the same picture.
QImage MakeTestPattern(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = static_cast<int>(random.bounded(40));
            // The divisor is at least 1, so a picture one pixel wide does not divide by zero. The
            // sum wraps: at the right edge with noise 39, 255 + 39 = 294 becomes 38, a sharp jump
            // near the bright end of the gradient.
            const int r = (x * 255 / std::max(1, size.width() - 1) + noise) % 256;
            const int g = (y * 255 / std::max(1, size.height() - 1) + noise / 2) % 256;
            const int b = ((x / 16 + y / 16) % 2) ? 220 : 30; // hard edges every 16 pixels
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// The right half adds 1 to the colour index and the lower half adds 2, so bottom right is 3. With
// an odd size the middle goes right or down: at width 5, columns 0-1 are left and 2-4 right.
QImage MakeQuadrants(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = kQuadrantColours[(x >= size.width() / 2 ? 1 : 0) +
                                      (y >= size.height() / 2 ? 2 : 0)];
    }
    return image;
}

namespace {

// Reads a binary PPM (P6) or PGM (P5) with a maximum value of 255.
QImage ReadPnm(const QByteArray& data, QString* error) {
    qsizetype pos = 0;
    // Skips white space and # comments, then takes bytes up to the next white space and leaves pos
    // on it. At the end of the data it gives an empty token, which toInt turns into 0, so a header
    // cut short is refused by the checks below.
    const auto token = [&]() -> QByteArray {
        for (;;) {
            while (pos < data.size() && QChar::isSpace(static_cast<uchar>(data[pos])))
                ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
                continue;
            }
            break;
        }
        const qsizetype begin = pos;
        while (pos < data.size() && !QChar::isSpace(static_cast<uchar>(data[pos])))
            ++pos;
        return data.mid(begin, pos - begin);
    };
    const QByteArray magic = token();
    const int width = token().toInt();
    const int height = token().toInt();
    const int maxValue = token().toInt();
    // Only one byte may be skipped, because the first pixel values can themselves equal
    // white-space codes.
    ++pos; // the single white-space byte before the pixels
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (channels == 0 || width <= 0 || height <= 0 || maxValue != 255) {
        *error = QStringLiteral("not a binary 8-bit PPM/PGM (magic %1, %2 x %3, max %4)")
                     .arg(QString::fromLatin1(magic))
                     .arg(width)
                     .arg(height)
                     .arg(maxValue);
        return {};
    }
    // Widening the first factor makes the whole product qsizetype instead of int. Extra bytes
    // after the pixels are accepted.
    if (data.size() - pos < qsizetype(width) * height * channels) {
        *error = QStringLiteral("PNM pixel data is short");
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    const auto* in = reinterpret_cast<const uchar*>(data.constData() + pos);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The input pointer runs on from row to row because PNM rows have no padding, while each
        // QImage row is looked up by scanLine.
        for (int x = 0; x < width; ++x, in += channels)
            row[x] = channels == 3 ? qRgb(in[0], in[1], in[2]) : qRgb(in[0], in[0], in[0]);
    }
    return image;
}

} // namespace

QImage DecodeWithDjpeg(const ByteString& jpeg, QString* error) {
    // Declared first and so destroyed last: the directory and its files are removed after the file
    // and process objects below are gone. The picture must be fully in memory by then.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    const QString out = dir.filePath(QStringLiteral("out.pnm"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) {
        *error = QStringLiteral("cannot write %1").arg(in);
        return {};
    }
    // Closing flushes the buffered bytes, so djpeg sees the whole JPEG.
    file.close();
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"),
                {QStringLiteral("-pnm"), QStringLiteral("-outfile"), out, in});
    // The wait also fails when the program cannot be started, and gives up after 30 seconds.
    if (!djpeg.waitForFinished(30000) || djpeg.exitStatus() != QProcess::NormalExit) {
        *error = QStringLiteral("djpeg did not run: %1").arg(djpeg.errorString());
        return {};
    }
    // Exit status 1 is a fatal error; 2 means warnings only (such as a premature end).
    QFile result(out);
    // Opening the output also catches a run that left no file behind.
    if (djpeg.exitCode() == 1 || !result.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("djpeg failed (exit %1): %2")
                     .arg(djpeg.exitCode())
                     .arg(QString::fromLocal8Bit(djpeg.readAllStandardError()));
        return {};
    }
    return ReadPnm(result.readAll(), error);
}

// Characters other than letters and digits become underscores, so a label with slashes or spaces
// still gives one plain file name. Labels that differ only in such characters share a file, and a
// later save replaces the earlier one.
QString SaveForInspection(const QImage& image, const QString& label) {
    QString safe = label;
    for (QChar& c : safe)
        if (!c.isLetterOrNumber())
            c = u'_';
    const QString path = QDir::temp().filePath(QStringLiteral("quillfen-surface-%1.png").arg(safe));
    image.save(path, "PNG");
    return path;
}

// Alpha is masked off and the number padded to six digits, so 0x001E28 gives #001e28.
QString Hex(QRgb rgb) {
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Scans row by row from the top left; filling the text ends the inner loop by break and the outer
// one by its condition.
QString FirstDifference(const QImage& actual, const QImage& expected, const QString& label) {
    QString where;
    if (actual.size() != expected.size()) {
        where = QStringLiteral("size %1x%2, expected %3x%4")
                    .arg(actual.width())
                    .arg(actual.height())
                    .arg(expected.width())
                    .arg(expected.height());
    } else {
        for (int y = 0; y < actual.height() && where.isEmpty(); ++y)
            for (int x = 0; x < actual.width(); ++x) {
                // Alpha is left out of the comparison, so pictures that differ only there count as
                // equal.
                const QRgb a = actual.pixel(x, y) & 0xFFFFFF;
                const QRgb e = expected.pixel(x, y) & 0xFFFFFF;
                if (a != e) {
                    where = QStringLiteral("at (%1,%2): %3, expected %4")
                                .arg(x)
                                .arg(y)
                                .arg(Hex(a), Hex(e));
                    break;
                }
            }
    }
    if (where.isEmpty())
        return {};
    return QStringLiteral("%1 differs %2; actual saved to %3, expected to %4")
        .arg(label, where, SaveForInspection(actual, label + QStringLiteral("-actual")),
             SaveForInspection(expected, label + QStringLiteral("-expected")));
}

// The limit is inclusive: wanted 200 with tolerance 3 accepts 197 to 203.
bool Near(QRgb actual, QRgb wanted, int tolerance) {
    return std::abs(qRed(actual) - qRed(wanted)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(wanted)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(wanted)) <= tolerance;
}

} // namespace quillfen::testing
