#pragma once

#include <QIcon>

namespace quillfen {

// The window's icon: the program icon at 32 and 16 pixels, from the raw pixels embedded beside
// the installed PNG files. Raw, so that start-up neither decodes a picture nor makes Qt look
// through its image format plugins for a PNG reader.
QIcon ProgramIcon();

// The embedded pixels of one size as an RGBA8888 image (not premultiplied), or a null image when
// the build carries no pixels of that size.
QImage ProgramIconPixels(int size);

} // namespace quillfen
