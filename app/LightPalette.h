#pragma once

#include <QPalette>

namespace quillfen {

// The window's colours: Qt's standard light palette (black text, white edit boxes) with the
// button face as window and button colour. Every role is set, so nothing of the desktop's
// palette shows through, whatever theme it comes from.
QPalette LightPalette();

} // namespace quillfen
