#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/Text.h"
#include "strip/LogFont.h"

class QPainter;

namespace quillfen {

// 0x00BBGGRR: low byte red, then green, then blue.
using ColorRef = uint32_t;
inline constexpr ColorRef CLR_DEFAULT = 0xFF000000;

// The colour a COLORREF stands for; the high byte is not a colour and is ignored.
inline constexpr QRgb ColorRefToRgb(ColorRef colour) {
    return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

enum class PictureLayout { TopLeft, Tiled, Centered };

using OptInt = std::optional<int32_t>;

// The drawing panel's state and operations, without a window: it keeps the OffscreenImage and
// draws on it. A widget shows that picture; tests, tools and benchmarks draw on this alone.
class DrawSurface {
public:
    // Panel 1's definition: 659 x 127, button-face background, Centered, Arial -12.
    explicit DrawSurface(QSize clientSize = QSize(659, 127));

    // --- operations ---
    void Clear(OptInt left = {}, OptInt top = {}, OptInt width = {}, OptInt height = {});
    void SetBackgroundPicture(const ByteString& picture);
    void SetTextColor(ColorRef colour);
    void SetFontAngle(int32_t value);
    void SetFontBold(int32_t value);
    void SetFontItalic(int32_t value);
    void SetFontStrikeOut(int32_t value);
    void SetFontUnderline(int32_t value);
    void SetFontSize(int32_t points);
    void SetFontFaceName(const Text& face);
    void SetWritePosition(OptInt x, OptInt y);
    void Write(const Text& text);
    void Write(const QList<Text>& texts);
    void WriteAt(OptInt x, OptInt y, const Text& text);
    void WriteAt(OptInt x, OptInt y, const QList<Text>& texts);
    // The OffscreenImage as the bytes of a 24-bit BMP file; empty on failure.
    ByteString GetPicture(OptInt width = {}, OptInt height = {}) const;

    // --- settings (from the window definition) ---
    ColorRef BackgroundColor() const;
    void SetBackgroundColor(ColorRef colour);
    ColorRef TextBackgroundColor() const;
    void SetTextBackgroundColor(ColorRef colour);
    PictureLayout Layout() const;
    void SetLayout(PictureLayout layout);
    ColorRef TextColor() const;

    // --- state ---
    QSize ClientSize() const;
    const QImage& OffscreenImage() const;
    const QImage& DecodedPicture() const; // null when there is none (yet)
    const ByteString& BackgroundPicture() const;
    QPoint WritePosition() const;
    const LogFont& Font() const;
    const QFont& PlatformFont() const; // the font made from Font()
    // The colour the background paints with: BackgroundColor, or the button face for CLR_DEFAULT.
    QRgb EffectiveBackgroundRgb() const;

    // The size-change rule of the panel's window.
    void Resize(QSize clientSize);

    // Called with the rectangle that changed on the OffscreenImage, so a window can repaint it.
    void SetChangedCallback(std::function<void(const QRect&)> callback);

    // The lfHeight SetFontSize stores for a size in points at a vertical resolution:
    // -MulDiv(points, dpiY, 72), rounded to nearest; a negative size counts as 0.
    static int32_t FontHeightForPoints(int32_t points, int32_t dpiY);

private:
    struct MadeFont {
        LogFont key;
        int dpiY;
        QFont font;
        int ascent;
        int cellHeight;
    };

    void RemakeFont();
    void EnsureDecoded(QImage reuse = {});
    const QImage& ScaledPicture(QSize size);
    void PaintBackground(QImage& target, QRect area);
    QPoint DrawTexts(QPoint start, const QList<Text>& texts);
    void DrawLine(QPainter& painter, QPoint at, const QString& line, int width, QRect& changed);
    void ReportChanged(const QRect& rect) const;

    QSize size_;
    QImage offscreen_;
    QImage decoded_;
    QImage scaled_; // decoded_ at the size a Centered placement stretches it to
    Qt::TransformationMode scaledMode_ = Qt::FastTransformation;
    ByteString picture_;
    QPoint writePosition_{0, 0};
    LogFont font_;
    QFont platformFont_;
    int ascent_ = 0;
    int cellHeight_ = 0;
    std::vector<MadeFont> madeFonts_; // the fonts made so far, so switching back costs nothing
    ColorRef backgroundColor_ = CLR_DEFAULT;
    ColorRef textColor_ = 0;
    ColorRef textBackgroundColor_ = CLR_DEFAULT;
    PictureLayout layout_ = PictureLayout::Centered;
    std::function<void(const QRect&)> changed_;
};

} // namespace quillfen
