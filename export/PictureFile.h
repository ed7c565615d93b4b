#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <span>

#include "core/Text.h"

namespace quillfen {

class EncoderBackground;

// What a saved picture file holds, told by its name.
enum class PictureFormat { Bmp, Png, Jpeg };

// Everything the rest of the program knows of one format it writes: the help texts, the save
// dialog's file types, the error messages' lists, the server's extensions, media types and API
// description, and the web page's download choice are all made from the table below.
struct PictureFileType {
    PictureFormat format;
    QString name;           // the format's own name, as the command's help says it: "JPEG"
    QString label;          // its name in the save dialog and in WrittenPictureTypes: "JPG"
    QStringList extensions; // lower case, without the dot; the first is the one a file gets
    QByteArray mediaType;   // "image/jpeg"; its subtype also names the format in the ETag
    bool webDownload;       // offered by the web page's download choice
};

// The formats, in the save dialog's order (its first is the dialog's default type). Their rows
// hold no two equal extensions.
std::span<const PictureFileType> PictureFileTypes();

// The row of a format.
const PictureFileType& FileTypeOf(PictureFormat format);

// The row one of whose extensions is this (any case, without the dot), or null.
const PictureFileType* FindFileType(QStringView extension);

// The format of a name that none of the extensions ends: the 24-bit BMP.
const PictureFileType& FallbackFileType();

// PNG: the format of the command's standard output, of the window's clipboard and drag, and of
// the server's error pictures and of its answer to an unknown extension.
PictureFormat DefaultFormat();

// The formats as the server and the command list them: DefaultFormat first, then the others in
// table order.
QList<const PictureFileType*> FileTypesDefaultFirst();

// The save dialog's file types, as CommonDlg::Filter holds them: "JPG图片（*.jpg）|*.jpg|…", one
// per format with its first extension.
QString SaveDialogFilter();

// A name's extension names its format (FindFileType); every other name, or none, is the
// 24-bit BMP (FallbackFileType).
PictureFormat FormatForPath(const QString& path);

// Whether the name ends in a picture type that the program does not write (.webp, .gif, .tif,
// .tiff, .avif, .heic, .svg, .ico; any case): a BMP under such a name would pass for what it is
// not, so the save dialog refuses it. Other names keep FormatForPath's rule.
bool IsUnwrittenPictureType(const QString& path);

// Why such a name is refused, in the window's words: "不能保存为 .webp 图片。能保存的格式：…。"
// (the window breaks the line after the first sentence).
QString UnwrittenPictureTypeReason(const QString& path, const QString& lineBreak = {});

// The types the program writes, as the user reads them, in table order:
// "JPG（.jpg、.jpeg）、PNG（.png）、BMP（.bmp）".
QString WrittenPictureTypes();

// The picture as the complete bytes of a file of that format: BMP as GetPicture gives it, PNG
// lossless, JPEG baseline at quality 95 with full-resolution colour. With the background of the
// blank strip the picture was drawn on, the PNG and JPEG cost only the rows the texts changed
// (export/EncoderBackground.h); the bytes depend on the background, the pixels never do.
// Empty on failure.
ByteString EncodePicture(const QImage& picture, PictureFormat format,
                         EncoderBackground* background = nullptr);

} // namespace quillfen
