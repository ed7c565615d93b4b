#include "export/PictureFile.h"

#include <QBuffer>
#include <QFileInfo>

#include "export/JpegEncoder.h"
#include "export/PictureExport.h"

namespace quillfen {

PictureFormat FormatForPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return PictureFormat::Jpeg;
    if (suffix == QLatin1String("png"))
        return PictureFormat::Png;
    return PictureFormat::Bmp;
}

ByteString EncodePicture(const QImage& picture, PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg:
        return EncodeJpeg(picture);
    case PictureFormat::Png: {
        ByteString bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (picture.isNull() || !picture.save(&buffer, "PNG"))
            return {};
        return bytes;
    }
    case PictureFormat::Bmp:
        break;
    }
    return ExportPicture(picture);
}

} // namespace quillfen
