#pragma once

#include <cstdint>

namespace quillfen {

// 0x00BBGGRR: low byte red, then green, then blue.
using ColorRef = uint32_t;

// Marks the default of the setting that holds it.
inline constexpr ColorRef CLR_DEFAULT = 0xFF000000;

inline constexpr int ColorRefRed(ColorRef colour) {
    return static_cast<int>(colour & 0xFF);
}
inline constexpr int ColorRefGreen(ColorRef colour) {
    return static_cast<int>((colour >> 8) & 0xFF);
}
inline constexpr int ColorRefBlue(ColorRef colour) {
    return static_cast<int>((colour >> 16) & 0xFF);
}

} // namespace quillfen
