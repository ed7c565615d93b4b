#include "ExpectedStrip.h"

#include "core/Text.h"
#include "strip/StripPicture.h"

namespace quillfen::testing {

QImage ExpectedStrip(EngineCode engine, const QString& term, const QString& words) {
    return DrawStripPicture(EngineRow(engine), TextFromUnicode(term), TextFromUnicode(words))
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace quillfen::testing
