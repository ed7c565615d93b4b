#pragma once

#include <QSize>

namespace quillfen {

// 画板1's client area, the size of every strip at scale 1: the window's panel, the drawing
// surface, the command's and the server's pictures.
inline constexpr QSize kPanelSize(659, 127);

} // namespace quillfen
