#pragma once

#include <QFont>
#include <QFontMetrics>
#include <span>

#include "app/WindowDefinition.h"

namespace quillfen {

// Whether a label's text fits its box in this font: one line within the width and height, or
// for a word-wrapped label every wrapped line within the box.
bool LabelTextFits(const QFontMetrics& metrics, const ControlDefinition& label);

// True for the labels that wrap their text over several lines.
bool IsWrappedLabel(const ControlDefinition& label);

// Whether the first line of every label that another label partly covers from the right ends
// before the covering label begins (标签3's "Tamsel的微博：" before 标签4's address).
bool ClearOfCoveringLabels(const QFontMetrics& metrics,
                           std::span<const ControlDefinition> controls);

// Whether this font passes both tests above for every label of the definition.
bool EveryLabelFits(const QFontMetrics& metrics, std::span<const ControlDefinition> controls);

// The window's font: the platform's general font family, its Chinese in Simplified shapes
// (WithSimplifiedChinese), at the largest pixel size, from 12 down to 8, at which every label of
// the definition fits its box and stays clear of the labels over it (8 when none does).
QFont DefaultGuiFont(std::span<const ControlDefinition> controls);

} // namespace quillfen
