#pragma once

#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QString>

namespace quillfen::tools {

// Text drawn as outlines rather than hinted glyphs, so that its ink can be placed on exact pixel
// boundaries: the renderer writes the user's words at fixed places right after the prompts.

// The outline of `text` in `font`, pen starting at (0, 0) on the baseline, with the face's kerning.
QPainterPath TextOutline(const QString& text, const QFont& font);

// The same laid out character by character, `spacing` pixels added after each character.
QPainterPath SpacedTextOutline(const QString& text, const QFont& font, qreal spacing);

// The same outline thickened by `width` pixels all round: a bold look for faces that have no
// bold cut (WenQuanYi Micro Hei has none).
QPainterPath Thickened(const QPainterPath& outline, qreal width);

// Scales and moves `outline` so that its ink covers exactly the inclusive pixel box `box`.
QPainterPath StretchedInto(const QPainterPath& outline, const QRect& box);

// Scales `outline` evenly so that its ink is as high as `box` and moves it so that the ink's
// top-left corner lands on the box's top-left pixel; the width follows from the height.
QPainterPath ScaledToHeight(const QPainterPath& outline, const QRect& box);

// `text` in `font` (thickened by `boldWidth` font pixels when not 0), scaled evenly to the box's
// height and spread with letter spacing so that its ink covers exactly the inclusive box.
QPainterPath TextFilling(const QString& text, const QFont& font, const QRect& box,
                         qreal boldWidth = 0);

// The inclusive pixel box as the area it covers: columns left..right and rows top..bottom.
QRectF PixelArea(const QRect& box);

} // namespace quillfen::tools
