#include "export/PictureFile.h"

#include <QFileInfo>
#include <array>

#include "export/EncoderBackground.h"
#include "export/PictureExport.h"

namespace quillfen {
namespace {

// Adding a format starts here: see the steps at EncodePicture below.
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

// Adding a format is these steps, and no more (HACKING.md, "Adding a format"):
//  1. its value in PictureFormat (export/PictureFile.h);
//  2. its row in kFileTypes above: names, extensions, media type, whether the web page offers it;
//  3. its encoder, a file of its own in export/ (NameEncoder.h/.cpp), listed in
//     export/CMakeLists.txt, and its case in this switch; were it one of IsUnwrittenPictureType's,
//     off that list;
//  4. its case in EncodePanel (export/EncoderBackground.cpp) and in the save test
//     (tests/export/test_save_flow), which the compiler asks for: -Wswitch;
//  5. the encoder's files in tests/structure/test_source_names's allow-list; the tests that hold
//     today's texts (the dialog's types and the refusal in tests/export/test_save_flow); the
//     Formats table of README.md and the DESCRIPTION of the pages in docs/man/; the AppStream
//     description (assets/io.github.quillfen.Quillfen.metainfo.xml) and debian/control where
//     they name the formats.
// The rest takes it from the table: FormatForPath, WrittenPictureTypes and the refusal, the
// save dialog's types (CommonDlg), the command's help, the server's extensions, media types and
// ETags, its help, its unknown-format message and API description, the web page's choice.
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
