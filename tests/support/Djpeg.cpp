/*
 * Decodes a JPEG through files: the bytes go into a temporary folder, the djpeg program writes its
 * PNM there, and the reader turns that into an image. Each step that fails puts its reason in
 * *error and returns a null image, so error must point to a string. On success the string is left
 * untouched.
 */
#include "Djpeg.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace quillfen::testing {
namespace {

// Reads a binary PPM (P6) or PGM (P5) with a maximum value of 255.
QImage ReadPnm(const QByteArray& data, QString* error) {
    qsizetype pos = 0;
    // Skips white space and # comments in any mix, then takes the bytes up to the next white space
    // and leaves pos on it. At the end of the data it gives an empty token, which reads as 0 and
    // is refused below.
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
    // Exactly one byte is skipped, because the first pixel may itself have the value of a space or
    // a '#'.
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
    // The product is made in qsizetype so that large sizes don't overflow an int. A 2 x 2 P6 needs
    // 12 bytes, a P5 of that size 4.
    if (data.size() - pos < qsizetype(width) * height * channels) {
        *error = QStringLiteral("PNM pixel data is short");
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    const auto* in = reinterpret_cast<const uchar*>(data.constData() + pos);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += channels)
            row[x] = channels == 3 ? qRgb(in[0], in[1], in[2]) : qRgb(in[0], in[0], in[0]);
    }
    return image;
}

} // namespace

QImage DecodeWithDjpeg(const QByteArray& jpeg, QString* error) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    const QString out = dir.filePath(QStringLiteral("out.pnm"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) {
        *error = QStringLiteral("cannot write %1").arg(in);
        return {};
    }
    // Closing flushes the buffered bytes, so djpeg reads the whole file.
    file.close();
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"),
                {QStringLiteral("-pnm"), QStringLiteral("-outfile"), out, in});
    if (!djpeg.waitForFinished(30000) || djpeg.exitStatus() != QProcess::NormalExit) {
        *error = QStringLiteral("djpeg did not run: %1").arg(djpeg.errorString());
        return {};
    }
    // Exit status 1 is a fatal error; 2 means warnings only (such as a premature end).
    QFile result(out);
    if (djpeg.exitCode() == 1 || !result.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("djpeg failed (exit %1): %2")
                     .arg(djpeg.exitCode())
                     .arg(QString::fromLocal8Bit(djpeg.readAllStandardError()));
        return {};
    }
    return ReadPnm(result.readAll(), error);
}

} // namespace quillfen::testing
