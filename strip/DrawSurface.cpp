#include "strip/DrawSurface.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>

#include "core/RoutineError.h"
#include "strip/PictureDecoder.h"
#include "strip/PicturePlacement.h"
#include "strip/StripScale.h"
#include "strip/TextLines.h"

namespace quillfen {
namespace {

// The OffscreenImage: without it the panel cannot go on.
QImage NewOffscreenImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        throw RoutineError::FailedAllocation(int64_t{4} * size.width() * size.height());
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

// The font's em in pixels, as MakePlatformFont sizes it, for bounds that must hold before the font
// is made: deciding to put a text off must not cost making a font for every word.
int64_t EmPixels(const LogFont& font, int dpiY) {
    if (font.lfHeight < 0)
        return -static_cast<int64_t>(font.lfHeight);
    if (font.lfHeight > 0)
        return font.lfHeight;
    return std::max<int64_t>(1, std::lround(12.0 * dpiY / 72.0));
}

// How far past its cell a glyph may reach (italics, accents, fallback fonts with a taller cell).
int64_t InkMargin(const LogFont& font, int dpiY) {
    return 2 * EmPixels(font, dpiY) + 4;
}

// More than any one byte of a text can advance in the font: no character is wider than a few
// ems. Only used to stay far away from the end of the coordinate range.
int64_t MostAdvancePerByte(const LogFont& font, int dpiY) {
    return 16 * EmPixels(font, dpiY) + 16;
}

// Whether GB18030 bytes may hold a right-to-left character or a direction control, told from the
// bytes alone: one and two byte characters (ASCII and GBK) never are; a four byte one beyond the
// BMP is, in the planes' right-to-left blocks; a four byte one within the BMP may be (Hebrew,
// Arabic and the controls are there), and is not looked into.
bool MayHoldRightToLeft(const char* bytes, qsizetype size) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype i = 0;
    while (i < size) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 < size && b[i + 1] >= 0x30 && b[i + 1] <= 0x39) {
            if (i + 3 >= size)
                return true;
            if (b[i] < 0x90)
                return true;
            const int64_t linear =
                ((int64_t(b[i] - 0x90) * 10 + (b[i + 1] - 0x30)) * 126 + (b[i + 2] - 0x81)) * 10 +
                (b[i + 3] - 0x30);
            const int64_t c = 0x10000 + linear;
            if ((c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
                return true;
            i += 4;
            continue;
        }
        i += 2;
    }
    return false;
}

// The start of a line that draws the same pixels as the whole line, given that nothing starting
// limit pixels or more right of the line's start can show: decoded and measured a piece at a
// time until the characters short of the last few reach the limit. The last few stay, so that a
// ligature or a cluster across the cut lies wholly past the limit. A line that could be reordered
// by what follows is decoded whole.
// *cut: set when the prefix is shorter than the line.
QString VisiblePrefix(const Text& line, int64_t limit, const MeasuredFont& font, bool* cut) {
    constexpr qsizetype kKeptPastLimit = 16;
    *cut = false;
    QString prefix;
    bool strong = false;
    // Without a strong left-to-right character before the cut, what follows could still turn the
    // line right-to-left: asked of the rest's bytes once.
    std::optional<bool> restMayTurn;
    const auto fixedDirection = [&] {
        if (strong)
            return true;
        if (!restMayTurn)
            restMayTurn = MayHoldRightToLeft(line.constData(), line.size());
        return !*restMayTurn;
    };
    qsizetype decoded = 0;
    qsizetype units = 64;
    while (decoded < line.size()) {
        const Text rest =
            QByteArray::fromRawData(line.constData() + decoded, line.size() - decoded);
        qsizetype used = 0;
        const QString piece = TextToUnicodePrefix(rest, units, &used);
        prefix += piece;
        decoded += used;
        // Laid out the same whatever follows only without right-to-left text: no reordering
        // reaches back into it.
        if (used == 0 || HasRightToLeft(piece, &strong))
            return decoded < line.size() ? prefix + TextToUnicode(line.mid(decoded)) : prefix;
        if (decoded < line.size() && prefix.size() > kKeptPastLimit && fixedDirection()) {
            const qsizetype measured = prefix.size() - kKeptPastLimit;
            const int64_t width = font.LineWidth(prefix.first(measured));
            if (width >= limit) {
                *cut = true;
                return prefix;
            }
            // Next about as much as the rest up to the limit needs at the width so far, and at
            // least a quarter more, so that a line is measured a few times at most.
            const int64_t wanted =
                width > 0 ? (limit - width) * measured / width + kKeptPastLimit + 8 : 2 * units;
            units = std::clamp<int64_t>(wanted, std::max<qsizetype>(16, prefix.size() / 4),
                                        std::max<qsizetype>(64, prefix.size()));
            continue;
        }
        units *= 2;
    }
    return prefix;
}

bool AllSpaces(const QString& line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' '; });
}
} // namespace

DrawSurface::DrawSurface(QSize clientSize, const ScreenSettings& screen, int scale)
    : screen_(screen) {
    CheckStripScale(scale);
    scale_ = scale;
    Resize(clientSize);
}

// --- panel pixels to the picture's ---

int DrawSurface::OnPicture(int64_t panelLength) const {
    // Only what lies within reach of the panel is drawn, so this saturates only far off it.
    return static_cast<int>(std::clamp<int64_t>(panelLength * scale_, INT_MIN, INT_MAX));
}

QSize DrawSurface::PictureSize() const {
    return QSize(OnPicture(size_.width()), OnPicture(size_.height()));
}

QRect DrawSurface::OnPicture(const QRect& panelArea) const {
    if (scale_ == 1)
        return panelArea;
    return QRect(OnPicture(panelArea.x()), OnPicture(panelArea.y()), OnPicture(panelArea.width()),
                 OnPicture(panelArea.height()));
}

// --- background ---

// area is in panel pixels; the picture's pixels are the target's.
void DrawSurface::PaintBackground(QImage& target, QRect area) const {
    area = OnPicture(area) & target.rect();
    if (area.isEmpty())
        return;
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
        const Placement placement = CenteredPlacement(target.size(), decoded_.size());
        if (!placement.target.isEmpty()) {
            if (placement.stretched)
                Blit(
                    target, area,
                    decoded_.scaled(placement.target.size(), Qt::IgnoreAspectRatio, screen_.stretch)
                        .convertToFormat(QImage::Format_RGB32),
                    placement.target.topLeft());
            else
                Blit(target, area, decoded_, placement.target.topLeft());
        }
        FillOutside(target, area, placement.target, colour);
        break;
    }
    }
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
    EndPainting();
    PaintBackground(offscreen_, area);
    pending_.Clear();
    writePosition_ = QPoint(l, t);
    ReportChanged(area);
}

void DrawSurface::SetBackgroundPicture(const ByteString& picture) {
    EndPainting();
    picture_ = picture;
    // The old picture's memory is reused when no one else holds it.
    decoded_ = DecodePicture(picture_, std::exchange(decoded_, QImage()));
    // A picture that cannot be decoded is dropped, so it is not tried again.
    if (decoded_.isNull())
        picture_.clear();
    // Rebuilt from the background alone: whatever was drawn before is gone. Painting all of it
    // over the old picture's memory gives the same as a new picture and spares an allocation;
    // a copy someone else holds detaches first and keeps its content.
    if (offscreen_.size() != PictureSize())
        offscreen_ = NewOffscreenImage(PictureSize());
    PaintBackground(offscreen_, QRect(QPoint(0, 0), size_));
    ReportChanged(QRect(QPoint(0, 0), size_));
}

void DrawSurface::Resize(QSize clientSize) {
    EndPainting();
    size_ = clientSize.expandedTo(QSize(1, 1));
    pending_.Clear();
    writePosition_ = QPoint(0, 0);
    QImage resized = NewOffscreenImage(PictureSize());
    PaintBackground(resized, QRect(QPoint(0, 0), size_));
    // A centred picture moves with the size, so the old content would no longer fit it.
    const bool centredPicture = layout_ == PictureLayout::Centered && !decoded_.isNull();
    if (!offscreen_.isNull() && !centredPicture)
        Blit(resized, resized.rect(), offscreen_, QPoint(0, 0));
    offscreen_ = std::move(resized);
    ReportChanged(QRect(QPoint(0, 0), size_));
}

const QImage& DrawSurface::OffscreenImage() const {
    EndPainting();
    return offscreen_;
}

void DrawSurface::EndPainting() const {
    painter_.reset();
}

QRgb DrawSurface::EffectiveBackgroundRgb() const {
    return backgroundColor_ == CLR_DEFAULT ? screen_.buttonFace : ColorRefToRgb(backgroundColor_);
}

// --- font ---

int32_t DrawSurface::FontHeightForPoints(int32_t points, int32_t dpiY) {
    const int32_t pixels = MulDiv(std::max(points, 0), dpiY, 72);
    return pixels == INT32_MIN ? INT32_MAX : -pixels;
}

// Only the record changes here: the font for it is found among the kept ones, or made, when a
// text is next measured or drawn (CurrentFont).
template <typename Field, typename Value>
void DrawSurface::SetFontField(Field LogFont::*field, Value value) {
    if (font_.*field == value)
        return;
    font_.*field = value;
}

const MeasuredFont& DrawSurface::CurrentFont() {
    // The latest first: moved to the front when found again, made in place of the oldest.
    auto found = std::find_if(fonts_.begin(), fonts_.end(), [&](const std::unique_ptr<Made>& made) {
        return made && made->record == font_;
    });
    if (found == fonts_.end()) {
        found = fonts_.end() - 1;
        *found =
            std::make_unique<Made>(Made{font_, MeasuredFont(font_, screen_.dpiY), std::nullopt});
        if (scale_ > 1)
            (*found)->scaled.emplace((*found)->font.GlyphFont(), scale_);
    }
    std::rotate(fonts_.begin(), found, found + 1);
    return fonts_.front()->font;
}

QFont DrawSurface::PlatformFont() const {
    return MakePlatformFont(font_, screen_.dpiY);
}

void DrawSurface::SetFontAngle(int32_t value) {
    int32_t angle = value % 3600;
    if (angle < 0)
        angle += 3600;
    SetFontField(&LogFont::lfEscapement, angle);
    SetFontField(&LogFont::lfOrientation, angle);
}

void DrawSurface::SetFontBold(int32_t value) {
    SetFontField(&LogFont::lfWeight, value != 0 ? 700 : 0);
}

void DrawSurface::SetFontItalic(int32_t value) {
    SetFontField(&LogFont::lfItalic, uint8_t(value != 0 ? 1 : 0));
}

void DrawSurface::SetFontStrikeOut(int32_t value) {
    SetFontField(&LogFont::lfStrikeOut, uint8_t(value != 0 ? 1 : 0));
}

void DrawSurface::SetFontUnderline(int32_t value) {
    SetFontField(&LogFont::lfUnderline, uint8_t(value != 0 ? 1 : 0));
}

void DrawSurface::SetFontSize(int32_t points) {
    SetFontField(&LogFont::lfHeight, FontHeightForPoints(points, screen_.dpiY));
}

void DrawSurface::SetFontFaceName(const Text& face) {
    SetFontField(&LogFont::lfFaceName,
                 face.size() >= 1 && face.size() <= 31 ? face : TextFromUnicode(u"宋体"));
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

bool DrawSurface::CanDefer(const Text& text) const {
    if (font_.lfEscapement != 0)
        return false;
    // Widths are never negative, so the pending texts only move x further right: a text that
    // starts there draws nothing that shows, as long as x cannot run past the coordinate range.
    const int64_t x = writePosition_.x();
    return x + pending_.LeastAdvance() - InkMargin(font_, screen_.dpiY) >= size_.width() &&
           x + pending_.MostAdvance() + text.size() * MostAdvancePerByte(font_, screen_.dpiY) <=
               INT32_MAX;
}

QPoint DrawSurface::PositionAfterPending() const {
    int32_t x = writePosition_.x();
    int32_t y = writePosition_.y();
    // Each record's font is made once, however many texts were written in it.
    std::vector<std::pair<const LogFont*, MeasuredFont>> fonts;
    pending_.ForEach([&](const LogFont& record, const Text& text) {
        auto font = std::find_if(fonts.begin(), fonts.end(),
                                 [&](const auto& made) { return *made.first == record; });
        if (font == fonts.end())
            font = fonts.emplace(fonts.end(), &record, MeasuredFont(record, screen_.dpiY));
        const TextAdvance advance = font->second.AdvanceOf(text);
        x = WrapAdd(x, advance.dx);
        y = WrapAdd(y, advance.dy);
    });
    return QPoint(x, y);
}

void DrawSurface::Settle() {
    if (pending_.Empty())
        return;
    writePosition_ = PositionAfterPending();
    pending_.Clear();
}

QPoint DrawSurface::WritePosition() const {
    return PositionAfterPending();
}

void DrawSurface::WriteOne(const Text& text, QRect& changed) {
    if (text.isEmpty())
        return;
    if (CanDefer(text)) {
        pending_.Append(font_, text.size() * MostAdvancePerByte(font_, screen_.dpiY), text);
        return;
    }
    Settle();
    Text cutLine;
    writePosition_ = DrawText(writePosition_, text, true, changed, &cutLine);
    // Its last line ran past the right edge: where it ends is measured only when someone asks,
    // and it ends at least where the picture does.
    if (!cutLine.isNull())
        pending_.Append(font_, cutLine.size() * MostAdvancePerByte(font_, screen_.dpiY), cutLine,
                        size_.width() + InkMargin(font_, screen_.dpiY) - writePosition_.x());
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
    // Where the last text ends is never used: WritePosition stays. After a line cut at the right
    // edge, the texts that follow start past it, and none of them shows.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Text cutLine;
        start = DrawText(start, texts[i], i + 1 < texts.size(), changed, &cutLine);
        if (!cutLine.isNull())
            break;
    }
    ReportChanged(changed);
}

// Draws a text from start; gives where it ends when endNeeded, else start. When its last line
// was cut at the right edge, gives where that line starts instead, and the line in *cutLine.
QPoint DrawSurface::DrawText(QPoint start, const Text& text, bool endNeeded, QRect& changed,
                             Text* cutLine) {
    if (text.isEmpty())
        return start;
    int32_t x = start.x();
    int32_t y = start.y();
    // Every line starts at x: right of the panel, none of them shows.
    if (font_.lfEscapement == 0 &&
        static_cast<int64_t>(x) - InkMargin(font_, screen_.dpiY) >= size_.width()) {
        if (!endNeeded)
            return start;
        const TextAdvance advance = CurrentFont().AdvanceOf(text);
        return QPoint(WrapAdd(x, advance.dx), WrapAdd(y, advance.dy));
    }
    const int32_t lineStartX = x;
    const int64_t lineStep = static_cast<int64_t>(CurrentFont().CellHeight()) + 2;
    ForEachLine(text, [&](qsizetype begin, qsizetype end, bool last) {
        bool cut = false;
        const Text line = LineOf(text, begin, end);
        const int width = DrawLine(QPoint(x, y), line, last && endNeeded, changed, &cut);
        if (last) {
            if (cut && endNeeded)
                *cutLine = line;
            else
                x = WrapAdd(x, width);
        } else {
            y = WrapAdd(y, lineStep);
            x = lineStartX;
        }
    });
    return endNeeded ? QPoint(x, y) : start;
}

// Draws one line with its cell's corner at `at`; gives its width when widthNeeded (else as
// much of it as was measured). A level line that runs past the right edge is decoded, measured
// and drawn only as far as it can show: then *cut is set, and the width is that part's.
int DrawSurface::DrawLine(QPoint at, const Text& line, bool widthNeeded, QRect& changed,
                          bool* cut) {
    *cut = false;
    if (line.isEmpty())
        return 0;
    const MeasuredFont& font = CurrentFont();
    const int angleTenths = font_.lfEscapement;
    const int64_t margin = InkMargin(font_, screen_.dpiY);
    const int cellHeight = font.CellHeight();
    // Level text reaches right of its start only, and down by its cell.
    const bool level = angleTenths == 0;
    if (level && (at.y() - margin >= size_.height() || at.y() + cellHeight + margin <= 0 ||
                  at.x() - margin >= size_.width())) {
        return widthNeeded ? font.LineWidth(TextToUnicode(line)) : 0;
    }
    // Past the right edge, only the end of the line's last text moves anything. A line cut
    // there reaches the edge, and its measured start stands for its width. A short line whose
    // width is needed (a word) is decoded whole: it costs little, and looking for a cut does not.
    constexpr qsizetype kShortLine = 128;
    const QString unicode = level && (!widthNeeded || line.size() > kShortLine)
                                ? VisiblePrefix(line, size_.width() + margin - at.x(), font, cut)
                                : TextToUnicode(line);
    // Plain glyphs need no width; only a window that repaints what changed asks how far they reach.
    const bool widthDrawn =
        !level || font_.lfUnderline || font_.lfStrikeOut || textBackgroundColor_ != CLR_DEFAULT;
    const bool measured = widthNeeded || widthDrawn || changed_;
    const int width = measured ? font.LineWidth(unicode) : 0;
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = measured ? width : size_.width() - static_cast<int64_t>(at.x());
    int64_t bottom = cellHeight;
    if (!level) {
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
    // A line wholly outside the panel is not drawn; its width still moves the position.
    if (reach.isEmpty())
        return width;
    // Plain spaces leave no ink unless a line or a cell fill goes with them; the strip writes
    // two after every word.
    if (textBackgroundColor_ == CLR_DEFAULT && !font_.lfUnderline && !font_.lfStrikeOut &&
        AllSpaces(unicode))
        return width;
    PaintLine(at, unicode, width);
    changed |= reach;
    return width;
}

void DrawSurface::PaintLine(QPoint at, const QString& line, int width) {
    const MeasuredFont& font = CurrentFont();
    const QColor colour = QColor::fromRgb(ColorRefToRgb(textColor_));
    if (!painter_)
        painter_.emplace(&offscreen_);
    QPainter& painter = *painter_;
    painter.resetTransform();
    painter.setFont(font.GlyphFont());
    painter.setPen(colour);
    const int angleTenths = font_.lfEscapement;
    if (angleTenths != 0) {
        // Drawn in the text's own coordinates, turned counter-clockwise about the cell corner.
        painter.translate(OnPicture(at.x()), OnPicture(at.y()));
        painter.rotate(-angleTenths / 10.0);
        at = QPoint(0, 0);
    }
    // Above 1x, the fills are drawn in panel pixels through a painter that multiplies them, and
    // the glyphs in the picture's own.
    QTransform onPicture;
    if (scale_ > 1) {
        onPicture = painter.worldTransform();
        painter.scale(scale_, scale_);
    }
    if (textBackgroundColor_ != CLR_DEFAULT)
        painter.fillRect(QRect(at.x(), at.y(), width, font.CellHeight()),
                         QColor::fromRgb(ColorRefToRgb(textBackgroundColor_)));
    const int baseline = at.y() + font.Ascent();
    if (scale_ == 1) {
        font.DrawLine(painter, QPoint(at.x(), baseline), line, nullptr);
    } else {
        const QTransform onPanel = painter.worldTransform();
        painter.setWorldTransform(onPicture);
        font.DrawLine(painter, QPoint(OnPicture(at.x()), OnPicture(baseline)), line,
                      &*fonts_.front()->scaled);
        painter.setWorldTransform(onPanel);
    }
    // One line under or through the whole output, in the selected font's place and thickness,
    // as the platform draws it; Qt's own would step wherever a fallback font takes over.
    const auto drawRows = [&](const LineRows& rows) {
        painter.fillRect(QRect(at.x(), baseline + rows.top, width, rows.height), colour);
    };
    if (font_.lfUnderline)
        drawRows(font.Underline());
    if (font_.lfStrikeOut)
        drawRows(font.StrikeOut());
}

void DrawSurface::SetChangedCallback(std::function<void(const QRect&)> callback) {
    changed_ = std::move(callback);
}

void DrawSurface::ReportChanged(const QRect& rect) const {
    if (changed_ && !rect.isEmpty())
        changed_(rect);
}

} // namespace quillfen
