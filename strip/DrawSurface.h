#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/ColorRef.h"
#include "core/OptInt.h"
#include "core/Text.h"
#include "strip/DirtyRegion.h"
#include "strip/DrawCache.h"
#include "strip/FontCache.h"
#include "strip/LogFont.h"
#include "strip/PendingTexts.h"

namespace quillfen {

// The colour a COLORREF stands for; the high byte is not a colour and is ignored.
inline constexpr QRgb ColorRefToRgb(ColorRef colour) {
    return qRgb(ColorRefRed(colour), ColorRefGreen(colour), ColorRefBlue(colour));
}

enum class PictureLayout { TopLeft, Tiled, Centered };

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

    // Plain drawing draws every text with QPainter as it comes, makes the font anew after every
    // change and keeps nothing: no made fonts, no measured widths, no recorded drawings, no
    // skipping of text that cannot show. The picture and WritePosition are the same either
    // way; tests compare the two. Off by default.
    void SetPlainDrawing(bool plain);
    bool PlainDrawing() const { return plain_; }

    // The lfHeight SetFontSize stores for a size in points at a vertical resolution:
    // -MulDiv(points, dpiY, 72), rounded to nearest; a negative size counts as 0.
    static int32_t FontHeightForPoints(int32_t points, int32_t dpiY);

private:
    // What the background painting depends on besides the target rectangle.
    struct BackgroundState {
        uint64_t serial; // counts changes of the picture, its layout and the panel's size
        QRgb colour;
        bool smooth; // stretched pictures are halftoned
        bool operator==(const BackgroundState&) const = default;
    };
    BackgroundState CurrentBackground() const;
    // Paints the background into area on the OffscreenImage, skipping what already shows it.
    void RepaintBackground(const QRect& area);
    // The font made from font_, made now if a setter changed the record since it last was.
    MadeFont& Made() const;
    void RemakeFont() const;
    void EnsureDecoded(QImage reuse = {});
    const QImage& ScaledPicture(QSize size);
    void PaintBackground(QImage& target, QRect area);
    int Margin() const;
    bool CanDefer(const Text& text) const;
    void WriteOne(const Text& text, QRect& changed);
    // Measures the texts that were put off, so that writePosition_ is exact again.
    void Settle() const;
    QPoint DrawText(QPoint start, const Text& text, QRect& changed);
    void DrawLine(QPoint at, const QString& line, int width, QRect& changed);
    void PaintLine(QPoint at, const QString& line, int width);
    void ReportChanged(const QRect& rect) const;

    QSize size_;
    QImage offscreen_;
    QImage decoded_;
    QImage scaled_; // decoded_ at the size a Centered placement stretches it to
    Qt::TransformationMode scaledMode_ = Qt::FastTransformation;
    ByteString picture_;
    // Where the next Write begins, once the pending texts' advances are added to it.
    mutable QPoint writePosition_{0, 0};
    // Texts written wholly right of the panel (every line of a text starts at its x), measured
    // only when someone needs the exact position: a megabyte of words costs a copy of its bytes.
    mutable PendingTexts pending_;
    LogFont font_;
    // The font objects are made from font_ when a text needs them, not at every setter: a font
    // costs a font engine and its hinting, and the strip sets several members in a row.
    mutable MadeFont* made_ = nullptr;     // the font made from font_: in fonts_, or plainFont_
    mutable MadeFont* previous_ = nullptr; // the one made_ was before, still in fonts_
    mutable bool underlineTwins_ = false;  // made_ and previous_ differ in lfUnderline alone
    mutable bool fontStale_ = true;        // font_ changed since made_ was made from it
    mutable FontCache fonts_; // the fonts made so far, so switching back costs a lookup
    mutable std::unique_ptr<MadeFont> plainFont_;
    DrawCache draws_;
    bool plain_ = false;
    // Outside dirty_, the OffscreenImage holds what painting the background as clean_ gives:
    // a Clear repaints only dirty_, usually a few words' cells instead of the whole panel.
    uint64_t backgroundSerial_ = 0;
    BackgroundState clean_{};
    DirtyRegion dirty_;
    ColorRef backgroundColor_ = CLR_DEFAULT;
    ColorRef textColor_ = 0;
    ColorRef textBackgroundColor_ = CLR_DEFAULT;
    PictureLayout layout_ = PictureLayout::Centered;
    std::function<void(const QRect&)> changed_;
};

} // namespace quillfen
