#include "strip/DrawSurface.h"

#include "export/PictureExport.h"

namespace quillfen {

// Placeholder bodies; the drawing operations replace them.
DrawSurface::DrawSurface(QSize clientSize) { Resize(clientSize); }
void DrawSurface::Clear(OptInt, OptInt, OptInt, OptInt) {}
void DrawSurface::SetBackgroundPicture(const ByteString& picture) { picture_ = picture; }
void DrawSurface::SetTextColor(ColorRef colour) { textColor_ = colour; }
void DrawSurface::SetFontAngle(int32_t) {}
void DrawSurface::SetFontBold(int32_t) {}
void DrawSurface::SetFontItalic(int32_t) {}
void DrawSurface::SetFontStrikeOut(int32_t) {}
void DrawSurface::SetFontUnderline(int32_t) {}
void DrawSurface::SetFontSize(int32_t) {}
void DrawSurface::SetFontFaceName(const Text&) {}
void DrawSurface::SetWritePosition(OptInt, OptInt) {}
void DrawSurface::Write(const Text&) {}
void DrawSurface::Write(const QList<Text>&) {}
void DrawSurface::WriteAt(OptInt, OptInt, const Text&) {}
void DrawSurface::WriteAt(OptInt, OptInt, const QList<Text>&) {}
ByteString DrawSurface::GetPicture(OptInt width, OptInt height) const {
    return ExportPicture(offscreen_, width, height);
}
ColorRef DrawSurface::BackgroundColor() const { return backgroundColor_; }
void DrawSurface::SetBackgroundColor(ColorRef colour) { backgroundColor_ = colour; }
ColorRef DrawSurface::TextBackgroundColor() const { return textBackgroundColor_; }
void DrawSurface::SetTextBackgroundColor(ColorRef colour) { textBackgroundColor_ = colour; }
PictureLayout DrawSurface::Layout() const { return layout_; }
void DrawSurface::SetLayout(PictureLayout layout) { layout_ = layout; }
ColorRef DrawSurface::TextColor() const { return textColor_; }
QSize DrawSurface::ClientSize() const { return size_; }
const QImage& DrawSurface::OffscreenImage() const { return offscreen_; }
const QImage& DrawSurface::DecodedPicture() const { return decoded_; }
const ByteString& DrawSurface::BackgroundPicture() const { return picture_; }
QPoint DrawSurface::WritePosition() const { return writePosition_; }
const LogFont& DrawSurface::Font() const { return font_; }
const QFont& DrawSurface::PlatformFont() const { return platformFont_; }
QRgb DrawSurface::EffectiveBackgroundRgb() const { return qRgb(240, 240, 240); }
void DrawSurface::Resize(QSize clientSize) {
    size_ = clientSize.expandedTo(QSize(1, 1));
    offscreen_ = QImage(size_, QImage::Format_RGB32);
    offscreen_.fill(EffectiveBackgroundRgb());
}
void DrawSurface::SetChangedCallback(std::function<void(const QRect&)> callback) {
    changed_ = std::move(callback);
}

} // namespace quillfen
