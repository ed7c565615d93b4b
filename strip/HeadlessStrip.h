#pragma once

#include <QImage>

#include "app/Globals.h"
#include "app/Text.h"

namespace quillfen {

// The strip for an engine and two texts, drawn without a window through the program's own
// handlers: the start-up path (which draws Baidu), then a click on 谷歌 for Google. For tools
// and tests; creates the layout table when there is none.
QImage RenderStripHeadless(EngineCode engine, const Text& term, const Text& words);

} // namespace quillfen
