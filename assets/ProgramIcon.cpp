#include "assets/ProgramIcon.h"

#include <QPixmap>
#include <QResource>

namespace quillfen {

QImage ProgramIconPixels(int size) {
    const QResource resource(QStringLiteral(":/assets/icons/quillfen-%1.rgba").arg(size));
    const qsizetype expected = qsizetype(size) * size * 4;
    // Stored uncompressed, so the bytes are the pixels themselves.
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() != expected)
        return {};
    // A copy that owns its pixels rather than pointing into the resource.
    return QImage(resource.data(), size, size, size * 4, QImage::Format_RGBA8888).copy();
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {32, 16}) {
        const QImage pixels = ProgramIconPixels(size);
        if (!pixels.isNull())
            icon.addPixmap(QPixmap::fromImage(pixels));
    }
    return icon;
}

} // namespace quillfen
