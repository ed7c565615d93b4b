#pragma once

#include <array>
#include <cstdint>

#include "core/Text.h"

namespace quillfen {

// The font record a drawing surface keeps, field for field as its window definition gives it.
struct LogFont {
    int32_t lfHeight = -12; // negative: the character (em) height in pixels
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0; // tenths of a degree
    int32_t lfOrientation = 0;
    int32_t lfWeight = 400; // 0 means the normal weight
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 3;
    uint8_t lfClipPrecision = 2;
    uint8_t lfQuality = 1;
    uint8_t lfPitchAndFamily = 0x22;
    Text lfFaceName = "Arial"; // 1 to 31 bytes

    bool operator==(const LogFont&) const = default;
};

} // namespace quillfen
