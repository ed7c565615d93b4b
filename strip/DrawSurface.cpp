#include "strip/DrawSurface.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Allocation.h"
#include "strip/ScreenSettings.h"
#include "strip/PictureDecoder.h"
#include "strip/PicturePlacement.h"
#include "strip/TextLines.h"

namespace quillfen {
namespace {

// The OffscreenImage: without it the panel cannot go on, so no memory for it is fatal.
QImage NewOffscreenImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        ReportFailedAllocation(int64_t{4} * size.width() * size.height());
    return image;
}

// Positions are signed 32-bit and wrap like the platform's do, instead of overflowing.
int32_t WrapAdd(int32_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// a * b / c rounded to nearest, halves away from zero; -1 when c is 0 or the result does not fit.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = std::abs(static_cast<int64_t>(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = (std::abs(product) + half) / std::abs(static_cast<int64_t>(c));
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return static_cast<int32_t>(result);
}

// The part of the rectangle [left, right) x [top, bottom) inside a w x h area.
QRect ClipToArea(int64_t left, int64_t top, int64_t right, int64_t bottom, QSize area) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, area.width());
    bottom = std::min<int64_t>(bottom, area.height());
    if (left >= right || top >= bottom)
        return {};
    return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top));
}

// The background is painted a row at a time: a Clear is on every keystroke's path.
void FillRect(QImage& target, const QRect& rect, QRgb rgb) {
    const QRect area = rect & target.rect();
    if (area.isEmpty())
        return;
    // bits() once: scanLine() tests for sharing on every row.
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(bits + y * stride) + area.left(), area.width(), rgb);
}

// Copies source (Format_RGB32, like target) with its corner at `at`, limited to clip.
QRect Blit(QImage& target, const QRect& clip, const QImage& source, QPoint at) {
    const QRect area = QRect(at, source.size()) & clip & target.rect();
    if (area.isEmpty())
        return {};
    const size_t rowBytes = static_cast<size_t>(area.width()) * sizeof(QRgb);
    uchar* to = target.bits();
    const qsizetype toStride = target.bytesPerLine();
    const uchar* from = source.constBits();
    const qsizetype fromStride = source.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(from + (y - at.y()) * fromStride);
        std::memcpy(reinterpret_cast<QRgb*>(to + y * toStride) + area.left(),
                    row + (area.left() - at.x()), rowBytes);
    }
    return area;
}

// Fills the part of rect that covered does not reach.
void FillOutside(QImage& target, const QRect& rect, const QRect& covered, QRgb rgb) {
    const QRect inner = covered & rect;
    if (inner.isEmpty()) {
        FillRect(target, rect, rgb);
        return;
    }
    FillRect(target, QRect(rect.left(), rect.top(), rect.width(), inner.top() - rect.top()), rgb);
    FillRect(target,
             QRect(rect.left(), inner.bottom() + 1, rect.width(), rect.bottom() - inner.bottom()),
             rgb);
    FillRect(target, QRect(rect.left(), inner.top(), inner.left() - rect.left(), inner.height()),
             rgb);
    FillRect(target,
             QRect(inner.right() + 1, inner.top(), rect.right() - inner.right(), inner.height()),
             rgb);
}

} // namespace

DrawSurface::DrawSurface(QSize clientSize) {
    // The font is made when a text first needs it: the strip sets its own before it writes.
    Resize(clientSize);
}

// --- background ---

void DrawSurface::EnsureDecoded(QImage reuse) {
    if (picture_.isEmpty() || !decoded_.isNull())
        return;
    decoded_ = DecodePicture(picture_, std::move(reuse));
    ++backgroundSerial_;
    // A picture that cannot be decoded is dropped, so it is not tried again on every Clear.
    if (decoded_.isNull())
        picture_.clear();
}

const QImage& DrawSurface::ScaledPicture(QSize size) {
    // Halftone where the display has the colours for it.
    const Qt::TransformationMode mode = StretchMode();
    if (scaled_.size() != size || scaledMode_ != mode) {
        scaled_ = decoded_.scaled(size, Qt::IgnoreAspectRatio, mode)
                      .convertToFormat(QImage::Format_RGB32);
        scaledMode_ = mode;
    }
    return scaled_;
}

void DrawSurface::PaintBackground(QImage& target, QRect area) {
    area &= target.rect();
    if (area.isEmpty())
        return;
    EnsureDecoded();
    const QRgb colour = EffectiveBackgroundRgb();
    if (decoded_.isNull()) {
        FillRect(target, area, colour);
        return;
    }
    // The picture is placed relative to the whole client area, whatever part is painted.
    switch (layout_) {
    case PictureLayout::TopLeft: {
        Blit(target, area, decoded_, QPoint(0, 0));
        FillOutside(target, area, QRect(QPoint(0, 0), decoded_.size()), colour);
        break;
    }
    case PictureLayout::Tiled: {
        const int w = decoded_.width();
        const int h = decoded_.height();
        for (int y = area.top() / h * h; y <= area.bottom(); y += h)
            for (int x = area.left() / w * w; x <= area.right(); x += w)
                Blit(target, area, decoded_, QPoint(x, y));
        break;
    }
    case PictureLayout::Centered: {
        const Placement placement = CenteredPlacement(size_, decoded_.size());
        if (!placement.target.isEmpty()) {
            const QImage& drawn =
                placement.stretched ? ScaledPicture(placement.target.size()) : decoded_;
            Blit(target, area, drawn, placement.target.topLeft());
        }
        FillOutside(target, area, placement.target, colour);
        break;
    }
    }
}

DrawSurface::BackgroundState DrawSurface::CurrentBackground() const {
    return {backgroundSerial_, EffectiveBackgroundRgb(), StretchMode() == Qt::SmoothTransformation};
}

void DrawSurface::RepaintBackground(const QRect& area) {
    EnsureDecoded();
    const BackgroundState now = CurrentBackground();
    if (now == clean_) {
        // Outside dirty_ the picture already shows the background.
        for (const QRect& rect : dirty_.Rects())
            PaintBackground(offscreen_, area & rect);
        if (dirty_.Within(area))
            dirty_.Clear();
        return;
    }
    PaintBackground(offscreen_, area);
    clean_ = now;
    if (area == offscreen_.rect())
        dirty_.Clear();
    else
        dirty_.SetAll(offscreen_.rect());
}

void DrawSurface::Clear(OptInt left, OptInt top, OptInt width, OptInt height) {
    int32_t l = 0;
    int32_t t = 0;
    int32_t r = size_.width();
    int32_t b = size_.height();
    if (left)
        l = *left;
    if (top)
        t = *top;
    if (width)
        r = WrapAdd(l, *width);
    if (height)
        b = WrapAdd(t, *height);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    const QRect area = ClipToArea(l, t, r, b, size_);
    if (plain_)
        PaintBackground(offscreen_, area);
    else
        RepaintBackground(area);
    pending_.Clear();
    writePosition_ = QPoint(l, t);
    ReportChanged(area);
}

void DrawSurface::SetBackgroundPicture(const ByteString& picture) {
    picture_ = picture;
    QImage previous = std::move(decoded_);
    decoded_ = QImage();
    scaled_ = QImage();
    EnsureDecoded(std::move(previous));
    // Rebuilt from the background alone: whatever was drawn before is gone. Painting all of it
    // over the old picture's memory gives the same as a new picture and spares an allocation;
    // a copy someone else holds detaches first and keeps its content.
    if (offscreen_.size() != size_)
        offscreen_ = NewOffscreenImage(size_);
    PaintBackground(offscreen_, offscreen_.rect());
    clean_ = CurrentBackground();
    dirty_.Clear();
    ReportChanged(offscreen_.rect());
}

void DrawSurface::Resize(QSize clientSize) {
    size_ = clientSize.expandedTo(QSize(1, 1));
    pending_.Clear();
    writePosition_ = QPoint(0, 0);
    draws_.Clear();
    QImage resized = NewOffscreenImage(size_);
    PaintBackground(resized, resized.rect());
    // A centred picture moves with the size, so the old content would no longer fit it.
    const bool centredPicture = layout_ == PictureLayout::Centered && !decoded_.isNull();
    ++backgroundSerial_; // the picture's placement follows the size
    clean_ = CurrentBackground();
    dirty_.Clear();
    if (!offscreen_.isNull() && !centredPicture) {
        Blit(resized, resized.rect(), offscreen_, QPoint(0, 0));
        dirty_.SetAll(resized.rect());
    }
    offscreen_ = std::move(resized);
    ReportChanged(offscreen_.rect());
}

// --- font ---

int32_t DrawSurface::FontHeightForPoints(int32_t points, int32_t dpiY) {
    const int32_t pixels = MulDiv(std::max(points, 0), dpiY, 72);
    return pixels == INT32_MIN ? INT32_MAX : -pixels;
}

MadeFont& DrawSurface::Made() const {
    if (fontStale_ || !made_)
        RemakeFont();
    return *made_;
}

void DrawSurface::RemakeFont() const {
    fontStale_ = false;
    // The resolution only matters for the default size; asking the screen costs more than
    // finding a made font again.
    const int dpi = font_.lfHeight == 0 ? ScreenDpiY() : 0;
    if (plain_) {
        plainFont_ = std::make_unique<MadeFont>(font_, dpi, NewFontSerial());
        made_ = plainFont_.get();
        return;
    }
    if (made_ && made_->DpiY() == dpi && SameLogFont(made_->Key(), font_))
        return;
    // Words and their separators switch between two fonts.
    if (previous_ && previous_->DpiY() == dpi && SameLogFont(previous_->Key(), font_)) {
        std::swap(made_, previous_);
        return;
    }
    MadeFont* found = fonts_.Find(font_, dpi);
    if (!found) {
        // A pending text may be measured with the font that is about to be evicted.
        if (fonts_.Full() && !pending_.Empty())
            Settle();
        // Neither of the two kept pointers may outlive its font.
        previous_ = nullptr;
        found = fonts_.Make(font_, dpi);
        made_ = nullptr;
    }
    previous_ = made_;
    made_ = found;
    underlineTwins_ = false;
    if (previous_ && previous_->DpiY() == made_->DpiY()) {
        LogFont other = previous_->Key();
        other.lfUnderline = made_->Key().lfUnderline;
        underlineTwins_ =
            other.lfUnderline != previous_->Key().lfUnderline && SameLogFont(other, made_->Key());
    }
}

void DrawSurface::SetFontAngle(int32_t value) {
    int32_t angle = value % 3600;
    if (angle < 0)
        angle += 3600;
    font_.lfEscapement = angle;
    font_.lfOrientation = angle;
    fontStale_ = true;
}

void DrawSurface::SetFontBold(int32_t value) {
    font_.lfWeight = value != 0 ? 700 : 0;
    fontStale_ = true;
}

void DrawSurface::SetFontItalic(int32_t value) {
    font_.lfItalic = value != 0 ? 1 : 0;
    fontStale_ = true;
}

void DrawSurface::SetFontStrikeOut(int32_t value) {
    font_.lfStrikeOut = value != 0 ? 1 : 0;
    fontStale_ = true;
}

void DrawSurface::SetFontUnderline(int32_t value) {
    const uint8_t underline = value != 0 ? 1 : 0;
    // The strip turns the underline on and off around every word: switching between the two
    // fonts costs no record comparison. The default size depends on the screen, so its font is
    // always looked for again.
    if (!plain_ && font_.lfHeight != 0) {
        if (font_.lfUnderline == underline)
            return;
        if (underlineTwins_ && !fontStale_) {
            font_.lfUnderline = underline;
            std::swap(made_, previous_);
            return;
        }
    }
    font_.lfUnderline = underline;
    fontStale_ = true;
}

void DrawSurface::SetFontSize(int32_t points) {
    font_.lfHeight = FontHeightForPoints(points, ScreenDpiY());
    fontStale_ = true;
}

void DrawSurface::SetFontFaceName(const Text& face) {
    font_.lfFaceName = face.size() >= 1 && face.size() <= 31 ? face : TextFromUnicode(u"宋体");
    fontStale_ = true;
}

// --- text ---

void DrawSurface::SetTextColor(ColorRef colour) {
    textColor_ = colour;
}

void DrawSurface::SetWritePosition(OptInt x, OptInt y) {
    // Setting both discards what the pending texts would have moved; setting one needs the
    // other exact.
    if (x && y)
        pending_.Clear();
    else
        Settle();
    if (x)
        writePosition_.setX(*x);
    if (y)
        writePosition_.setY(*y);
}

int DrawSurface::Margin() const {
    // Glyphs may reach past their cell (italics, accents, fallback fonts).
    return Made().Margin();
}

bool DrawSurface::CanDefer(const Text& text) const {
    if (plain_ || font_.lfEscapement != 0)
        return false;
    // Widths are never negative, so the pending texts only move x further right: a text that
    // starts there draws nothing that shows, as long as x cannot run past the coordinate range.
    const int64_t x = writePosition_.x();
    return x - Margin() >= size_.width() &&
           x + pending_.MostAdvance() + text.size() * Made().MostAdvancePerByte() <= INT32_MAX;
}

void DrawSurface::Settle() const {
    if (pending_.Empty())
        return;
    int32_t x = writePosition_.x();
    int32_t y = writePosition_.y();
    pending_.ForEach([&](MadeFont* font, const Text& text) {
        const TextAdvance advance = font->AdvanceOf(text);
        x = WrapAdd(x, advance.dx);
        y = WrapAdd(y, advance.dy);
    });
    writePosition_ = QPoint(x, y);
    pending_.Clear();
}

void DrawSurface::WriteOne(const Text& text, QRect& changed) {
    if (text.isEmpty())
        return;
    if (CanDefer(text)) {
        MadeFont& made = Made();
        pending_.Append(&made, made.MostAdvancePerByte(), text);
        return;
    }
    Settle();
    writePosition_ = DrawText(writePosition_, text, changed);
}

void DrawSurface::Write(const Text& text) {
    QRect changed;
    WriteOne(text, changed);
    ReportChanged(changed);
}

void DrawSurface::Write(const QList<Text>& texts) {
    QRect changed;
    for (const Text& text : texts)
        WriteOne(text, changed);
    ReportChanged(changed);
}

void DrawSurface::WriteAt(OptInt x, OptInt y, const Text& text) {
    WriteAt(x, y, QList<Text>{text});
}

void DrawSurface::WriteAt(OptInt x, OptInt y, const QList<Text>& texts) {
    if (!x || !y)
        Settle();
    QPoint start = writePosition_;
    if (x)
        start.setX(*x);
    if (y)
        start.setY(*y);
    QRect changed;
    for (const Text& text : texts)
        start = DrawText(start, text, changed);
    ReportChanged(changed);
}

QPoint DrawSurface::DrawText(QPoint start, const Text& text, QRect& changed) {
    if (text.isEmpty())
        return start;
    MadeFont& made = Made();
    int32_t x = start.x();
    int32_t y = start.y();
    // Every line starts at x: right of the panel, none of them shows.
    if (!plain_ && font_.lfEscapement == 0 && static_cast<int64_t>(x) - Margin() >= size_.width()) {
        const TextAdvance advance = made.AdvanceOf(text);
        return QPoint(WrapAdd(x, advance.dx), WrapAdd(y, advance.dy));
    }
    const QString unicode = TextToUnicode(text);
    const int32_t lineStartX = x;
    ForEachLine(unicode, [&](qsizetype begin, qsizetype end, bool last) {
        const QString line = LineOf(unicode, begin, end);
        const int width = line.isEmpty() ? 0
                          : plain_       ? made.Metrics().horizontalAdvance(line)
                                         : made.LineWidth(line);
        if (!line.isEmpty())
            DrawLine(QPoint(x, y), line, width, changed);
        if (last) {
            x = WrapAdd(x, width);
        } else {
            y = WrapAdd(y, static_cast<int64_t>(made.CellHeight()) + 2);
            x = lineStartX;
        }
    });
    return QPoint(x, y);
}

void DrawSurface::DrawLine(QPoint at, const QString& line, int width, QRect& changed) {
    const int angleTenths = font_.lfEscapement;
    const int cellHeight = Made().CellHeight();
    const int64_t margin = Margin();
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = width;
    int64_t bottom = cellHeight;
    if (angleTenths != 0) {
        // The cell's corners turned counter-clockwise about its top-left corner (y grows down).
        const double radians = angleTenths / 10.0 * std::numbers::pi / 180.0;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        const double xs[4] = {0, double(width), 0, double(width)};
        const double ys[4] = {0, 0, double(cellHeight), double(cellHeight)};
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int i = 0; i < 4; ++i) {
            const double px = xs[i] * c + ys[i] * s;
            const double py = -xs[i] * s + ys[i] * c;
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
        left = static_cast<int64_t>(std::floor(minX));
        top = static_cast<int64_t>(std::floor(minY));
        right = static_cast<int64_t>(std::ceil(maxX));
        bottom = static_cast<int64_t>(std::ceil(maxY));
    }
    const QRect reach = ClipToArea(at.x() + left - margin, at.y() + top - margin,
                                   at.x() + right + margin, at.y() + bottom + margin, size_);
    if (plain_) {
        PaintLine(at, line, width);
        changed |= reach;
        dirty_.SetAll(offscreen_.rect());
        return;
    }
    // A line wholly outside the panel is not shaped or drawn; its width still moves the position.
    if (reach.isEmpty())
        return;
    // Plain spaces leave no ink unless a line or a cell fill goes with them; the strip writes
    // two after every word.
    const bool opaque = textBackgroundColor_ != CLR_DEFAULT;
    if (!opaque && !font_.lfUnderline && !font_.lfStrikeOut &&
        std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' '; }))
        return;
    changed |= reach;
    if (angleTenths != 0) {
        PaintLine(at, line, width);
        dirty_.SetAll(offscreen_.rect());
        return;
    }
    const DrawKey key{Made().Serial(), ColorRefToRgb(textColor_), textBackgroundColor_, at, line};
    QRect replayed;
    if (draws_.Replay(key, offscreen_, &replayed)) {
        dirty_.Add(replayed);
        return;
    }
    // Shares the pixels until the painter writes; then it holds the picture as it was.
    const QImage before = offscreen_;
    PaintLine(at, line, width);
    // Where the drawing reached past its area, no one knows what is still background.
    if (draws_.Record(key, reach, before, offscreen_))
        dirty_.Add(reach);
    else
        dirty_.SetAll(offscreen_.rect());
}

void DrawSurface::PaintLine(QPoint at, const QString& line, int width) {
    const MadeFont& made = Made();
    const QColor colour = QColor::fromRgb(ColorRefToRgb(textColor_));
    QPainter painter(&offscreen_);
    painter.setFont(made.GlyphFont());
    painter.setPen(colour);
    const int angleTenths = font_.lfEscapement;
    if (angleTenths != 0) {
        // Drawn in the text's own coordinates, turned counter-clockwise about the cell corner.
        painter.translate(at.x(), at.y());
        painter.rotate(-angleTenths / 10.0);
        at = QPoint(0, 0);
    }
    if (textBackgroundColor_ != CLR_DEFAULT)
        painter.fillRect(QRect(at.x(), at.y(), width, made.CellHeight()),
                         QColor::fromRgb(ColorRefToRgb(textBackgroundColor_)));
    const int baseline = at.y() + made.Ascent();
    painter.drawText(QPoint(at.x(), baseline), line);
    // One line under or through the whole output, in the selected font's place and thickness,
    // as the platform draws it; Qt's own would step wherever a fallback font takes over.
    const auto drawRows = [&](const LineRows& rows) {
        painter.fillRect(QRect(at.x(), baseline + rows.top, width, rows.height), colour);
    };
    if (made.Key().lfUnderline)
        drawRows(made.Underline());
    if (made.Key().lfStrikeOut)
        drawRows(made.StrikeOut());
}

// --- settings and state ---

ColorRef DrawSurface::BackgroundColor() const {
    return backgroundColor_;
}
void DrawSurface::SetBackgroundColor(ColorRef colour) {
    backgroundColor_ = colour;
    ++backgroundSerial_;
}
ColorRef DrawSurface::TextBackgroundColor() const {
    return textBackgroundColor_;
}
void DrawSurface::SetTextBackgroundColor(ColorRef colour) {
    textBackgroundColor_ = colour;
}
PictureLayout DrawSurface::Layout() const {
    return layout_;
}
void DrawSurface::SetLayout(PictureLayout layout) {
    layout_ = layout;
    ++backgroundSerial_;
}
ColorRef DrawSurface::TextColor() const {
    return textColor_;
}
QSize DrawSurface::ClientSize() const {
    return size_;
}
const QImage& DrawSurface::OffscreenImage() const {
    return offscreen_;
}
const QImage& DrawSurface::DecodedPicture() const {
    return decoded_;
}
const ByteString& DrawSurface::BackgroundPicture() const {
    return picture_;
}
QPoint DrawSurface::WritePosition() const {
    Settle();
    return writePosition_;
}
const LogFont& DrawSurface::Font() const {
    return font_;
}
const QFont& DrawSurface::PlatformFont() const {
    return Made().Font();
}

void DrawSurface::SetPlainDrawing(bool plain) {
    Settle();
    plain_ = plain;
    draws_.Clear();
    made_ = nullptr;
    previous_ = nullptr;
    underlineTwins_ = false;
    dirty_.SetAll(offscreen_.rect());
    fonts_.Clear();
    plainFont_.reset();
    fontStale_ = true;
}

QRgb DrawSurface::EffectiveBackgroundRgb() const {
    return backgroundColor_ == CLR_DEFAULT ? ButtonFaceRgb() : ColorRefToRgb(backgroundColor_);
}

void DrawSurface::SetChangedCallback(std::function<void(const QRect&)> callback) {
    changed_ = std::move(callback);
}

void DrawSurface::ReportChanged(const QRect& rect) const {
    if (changed_ && !rect.isEmpty())
        changed_(rect);
}

} // namespace quillfen
