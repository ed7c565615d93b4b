#include "export/PictureExport.h"

#include <algorithm>
#include <new>

#include "export/BmpEncoder.h"
#include "strip/DrawSurface.h"
#include "strip/ScreenSettings.h"

namespace quillfen {
namespace {

// One side of the exported picture from its argument and the source's own side. 64 bits, so
// that INT_MIN percent of a side cannot overflow; the caller rejects what is too large.
int64_t ExportSide(OptInt argument, int64_t ownSide) {
    const int64_t value = argument.value_or(0);
    if (value == 0)
        return ownSide;
    if (value > 0)
        return value;
    const int64_t percent = std::max<int64_t>(-value, 10);
    // Nearest whole pixel, halves up: both factors are non-negative.
    return (ownSide * percent + 50) / 100;
}

} // namespace

ByteString ExportPicture(const QImage& source, OptInt width, OptInt height) {
    return ExportPicture(source, width, height, StretchMode());
}

ByteString GetPicture(const DrawSurface& panel, OptInt width, OptInt height) {
    return ExportPicture(panel.OffscreenImage(), width, height, panel.Screen().stretch);
}

ByteString ExportPicture(const QImage& source, OptInt width, OptInt height,
                         Qt::TransformationMode stretch) {
    if (source.isNull())
        return {};
    const int64_t targetWidth = ExportSide(width, source.width());
    const int64_t targetHeight = ExportSide(height, source.height());
    if (targetWidth <= 0 || targetHeight <= 0)
        return {};
    // Checked before anything is allocated; also keeps both sides within int.
    if (targetWidth > MaxExportPixels || targetHeight > MaxExportPixels ||
        targetWidth * targetHeight > MaxExportPixels)
        return {};

    const QSize target(static_cast<int>(targetWidth), static_cast<int>(targetHeight));
    if (target == source.size())
        return EncodeBmp24(source);

    try {
        // The stretched copy is our own; the source is only read.
        const QImage stretched = source.scaled(target, Qt::IgnoreAspectRatio, stretch);
        if (stretched.isNull() || stretched.size() != target)
            return {};
        return EncodeBmp24(stretched);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace quillfen
