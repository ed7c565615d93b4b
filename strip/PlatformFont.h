#pragma once

#include <QFont>

#include "strip/LogFont.h"

namespace quillfen {

// The QFont a LogFont record stands for. The record's character set, precisions, quality and
// pitch are not consulted: the font is always made with the defaults and proof quality.
// dpiY turns a zero lfHeight (the default size, 12 points) into pixels.
QFont MakePlatformFont(const LogFont& logFont, int dpiY);

} // namespace quillfen
