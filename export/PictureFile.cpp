#include "export/PictureFile.h"

#include <QFileInfo>

#include "export/EncoderBackground.h"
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

bool IsUnwrittenPictureType(const QString& path) {
    static const QStringList unwritten{QStringLiteral("webp"), QStringLiteral("gif"),
                                       QStringLiteral("tif"),  QStringLiteral("tiff"),
                                       QStringLiteral("avif"), QStringLiteral("heic"),
                                       QStringLiteral("svg"),  QStringLiteral("ico")};
    return unwritten.contains(QFileInfo(path).suffix().toLower());
}

QString UnwrittenPictureTypeReason(const QString& path, const QString& lineBreak) {
    return QStringLiteral("不能保存为 .%1 图片。%2能保存的格式：%3。")
        .arg(QFileInfo(path).suffix(), lineBreak, WrittenPictureTypes());
}

QString WrittenPictureTypes() {
    return QStringLiteral("JPG（.jpg、.jpeg）、PNG（.png）、BMP（.bmp）");
}

// Adding a format starts at this switch and at FormatForPath above. The other places:
//  - its value in PictureFormat (export/PictureFile.h) and its encoder, a file of its own in
//    export/ listed in export/CMakeLists.txt;
//  - the save dialog's file types, CommonDlg::Filter (app/CommonDlg.h), and the types named
//    above, WrittenPictureTypes (and, were it one of them, IsUnwrittenPictureType);
//  - the server: its extension (FormatOfExtension, serve/RequestTarget.cpp), its media type and
//    ETag name (MediaType and FormatName, serve/Responder.cpp) and the API description's list
//    (serve/OpenApi.cpp); the web page's download choice (serve/web/index.html);
//  - the Formats table of README.md and the DESCRIPTION of the pages in docs/man/.
ByteString EncodePicture(const QImage& picture, PictureFormat format,
                         EncoderBackground* background) {
    switch (format) {
    case PictureFormat::Jpeg:
        return EncodeStripJpeg(picture, background ? &background->Jpeg() : nullptr);
    case PictureFormat::Png:
        return EncodePng(picture, background ? &background->png : nullptr);
    case PictureFormat::Bmp:
        break;
    }
    return ExportPicture(picture);
}

} // namespace quillfen
