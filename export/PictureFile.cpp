#include "export/PictureFile.h"

#include <QFileInfo>
#include <array>

#include "export/EncoderBackground.h"
#include "export/PictureExport.h"

namespace quillfen {
namespace {

// Adding a format starts here: see the list at EncodePicture below.
// clang-format off
const std::array<PictureFileType, 3> kFileTypes{{
    // format, name, label, extensions, media type, offered by the web page
    {PictureFormat::Jpeg, QStringLiteral("JPEG"), QStringLiteral("JPG"),
     {QStringLiteral("jpg"), QStringLiteral("jpeg")}, QByteArrayLiteral("image/jpeg"), true},
    {PictureFormat::Png, QStringLiteral("PNG"), QStringLiteral("PNG"),
     {QStringLiteral("png")}, QByteArrayLiteral("image/png"), true},
    {PictureFormat::Bmp, QStringLiteral("BMP"), QStringLiteral("BMP"),
     {QStringLiteral("bmp")}, QByteArrayLiteral("image/bmp"), false},
}};
// clang-format on

} // namespace

std::span<const PictureFileType> PictureFileTypes() {
    return kFileTypes;
}

const PictureFileType& FileTypeOf(PictureFormat format) {
    for (const PictureFileType& type : kFileTypes)
        if (type.format == format)
            return type;
    return kFileTypes.back(); // not reached: every format has its row, as the table test holds
}

const PictureFileType* FindFileType(QStringView extension) {
    for (const PictureFileType& type : kFileTypes)
        for (const QString& own : type.extensions)
            if (extension.compare(own, Qt::CaseInsensitive) == 0)
                return &type;
    return nullptr;
}

const PictureFileType& FallbackFileType() {
    return FileTypeOf(PictureFormat::Bmp);
}

PictureFormat DefaultFormat() {
    return PictureFormat::Png;
}

QList<const PictureFileType*> FileTypesDefaultFirst() {
    QList<const PictureFileType*> types{&FileTypeOf(DefaultFormat())};
    for (const PictureFileType& type : kFileTypes)
        if (type.format != DefaultFormat())
            types.append(&type);
    return types;
}

QString SaveDialogFilter() {
    QStringList parts;
    for (const PictureFileType& type : kFileTypes) {
        const QString pattern = QStringLiteral("*.") + type.extensions.constFirst();
        parts << QStringLiteral("%1图片（%2）").arg(type.label, pattern) << pattern;
    }
    return parts.join(QLatin1Char('|'));
}

PictureFormat FormatForPath(const QString& path) {
    const PictureFileType* type = FindFileType(QFileInfo(path).suffix());
    return type ? type->format : FallbackFileType().format;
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
    QStringList types;
    for (const PictureFileType& type : kFileTypes) {
        QStringList extensions;
        for (const QString& extension : type.extensions)
            extensions << QLatin1Char('.') + extension;
        types << QStringLiteral("%1（%2）").arg(type.label, extensions.join(QStringLiteral("、")));
    }
    return types.join(QStringLiteral("、"));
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
