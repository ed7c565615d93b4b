#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/ColorRef.h"
#include "core/OptInt.h"
#include "core/Text.h"
#include "strip/LogFont.h"
#include "strip/MeasuredFont.h"
#include "strip/PanelSize.h"
#include "strip/PendingTexts.h"
#include "strip/ScaledText.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

// The colour a COLORREF stands for; the high byte is not a colour and is ignored.
inline constexpr QRgb ColorRefToRgb(ColorRef colour) {
    return qRgb(ColorRefRed(colour), ColorRefGreen(colour), ColorRefBlue(colour));
}

enum class PictureLayout { TopLeft, Tiled, Centered };

// The drawing panel's state and operations, without a window: it keeps the OffscreenImage and
// draws on it. A widget shows that picture; tests, tools and benchmarks draw on this alone.
// It asks nothing of the screen after it is made, so separate surfaces may draw on separate
// threads at once.
//
// A surface of scale 2 or 3 (strip/StripScale.h) draws the same strip with more pixels. Its
// operations, settings and state are the panel's, exactly as at scale 1: sizes, positions,
// rectangles and write positions in panel pixels, font sizes in points and font records as the
// window definition gives them, every text measured with the panel's font, so that the layout is
// the 1x layout to the pixel. Only the pixels change: the OffscreenImage is scale times as wide
// and as high, every position and length is multiplied on it (fills and lines exactly), each
// glyph is drawn by a font of scale times the size at scale times its 1x place (ScaledText.h),
// and the background picture is one drawn for that scale (its pixels are the OffscreenImage's,
// placed by the same rule).
class DrawSurface {
public:
    // Panel 1's definition: 659 x 127, button-face background, Centered, Arial -12. A scale
    // outside 1..3 throws RoutineError (CheckStripScale).
    explicit DrawSurface(QSize clientSize = kPanelSize,
                         const ScreenSettings& screen = PrimaryScreenSettings(), int scale = 1);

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
    ColorRef BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(ColorRef colour) { backgroundColor_ = colour; }
    ColorRef TextBackgroundColor() const { return textBackgroundColor_; }
    void SetTextBackgroundColor(ColorRef colour) { textBackgroundColor_ = colour; }
    PictureLayout Layout() const { return layout_; }
    void SetLayout(PictureLayout layout) { layout_ = layout; }
    ColorRef TextColor() const { return textColor_; }
    const ScreenSettings& Screen() const { return screen_; }

    // --- state ---
    QSize ClientSize() const { return size_; } // in panel pixels
    int Scale() const { return scale_; }
    // The picture, ClientSize() times the scale.
    const QImage& OffscreenImage() const;
    const QImage& DecodedPicture() const { return decoded_; } // null when there is none
    const ByteString& BackgroundPicture() const { return picture_; }
    QPoint WritePosition() const;
    const LogFont& Font() const { return font_; }
    QFont PlatformFont() const; // the font made from Font()
    // The colour the background paints with: BackgroundColor, or the button face for CLR_DEFAULT.
    QRgb EffectiveBackgroundRgb() const;

    // The size-change rule of the panel's window.
    void Resize(QSize clientSize);

    // Called with the rectangle that changed on the OffscreenImage, in panel pixels, so a window
    // can repaint it.
    void SetChangedCallback(std::function<void(const QRect&)> callback);

    // The lfHeight SetFontSize stores for a size in points at a vertical resolution:
    // -MulDiv(points, dpiY, 72), rounded to nearest; a negative size counts as 0.
    static int32_t FontHeightForPoints(int32_t points, int32_t dpiY);

private:
    template <typename Field, typename Value> void SetFontField(Field LogFont::*field, Value value);
    const MeasuredFont& CurrentFont();
    void PaintBackground(QImage& target, QRect area) const;
    // Panel pixels as the OffscreenImage's: times the scale.
    QRect OnPicture(const QRect& panelArea) const;
    int OnPicture(int64_t panelLength) const;
    QSize PictureSize() const;
    bool CanDefer(const Text& text) const;
    QPoint PositionAfterPending() const;
    void Settle();
    void WriteOne(const Text& text, QRect& changed);
    QPoint DrawText(QPoint start, const Text& text, bool endNeeded, QRect& changed, Text* cutLine);
    int DrawLine(QPoint at, const Text& line, bool widthNeeded, QRect& changed, bool* cut);
    void PaintLine(QPoint at, const QString& line, int width);
    void ReportChanged(const QRect& rect) const;
    void EndPainting() const;

    ScreenSettings screen_;
    int scale_ = 1;
    QSize size_;
    QImage offscreen_;
    QImage decoded_;
    ByteString picture_;
    // Where the next Write begins, once the pending texts' advances are added to it.
    QPoint writePosition_{0, 0};
    // Texts written wholly right of the panel (every line of a text starts at its x), and the
    // rest of a line that ran past the right edge, measured only when someone asks for the write
    // position: a megabyte of words costs a copy of its bytes.
    PendingTexts pending_;
    LogFont font_;
    // The fonts of the last records a text was drawn or measured in, the latest first: the strip
    // draws in three (the term's, a word's and its separator's), and making a font costs about
    // as much as drawing a word.
    struct Made {
        LogFont record;
        MeasuredFont font;
        std::optional<ScaledText> scaled; // above 1x, what draws its glyphs
    };
    // Held by pointer: moving one to the front moves no font.
    std::array<std::unique_ptr<Made>, 3> fonts_;
    ColorRef backgroundColor_ = CLR_DEFAULT;
    ColorRef textColor_ = 0;
    ColorRef textBackgroundColor_ = CLR_DEFAULT;
    PictureLayout layout_ = PictureLayout::Centered;
    std::function<void(const QRect&)> changed_;
    // Open from a text's drawing until the picture is painted otherwise or handed out: opening
    // a painter for every word cost a sixth of a keystroke's redraw. Ended before anyone sees
    // the picture, whose copies then share its pixels instead of being deep ones.
    mutable std::optional<QPainter> painter_;
};

} // namespace quillfen
