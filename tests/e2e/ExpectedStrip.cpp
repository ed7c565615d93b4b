/*
 * Draws a strip through RenderService, with no window, as the reference picture for comparisons; a
 * failed draw gives a null image and its error text is dropped.
 */
#include "ExpectedStrip.h"

#include "core/Text.h"
#include "export/RenderService.h"

namespace quillfen::testing {

QImage ExpectedStrip(EngineCode engine, const QString& term, const QString& words, int scale) {
    RenderService service(PrimaryScreenSettings());
    QImage picture;
    QString error;
    if (!service.Draw(EngineRow(engine), TextFromUnicode(term), TextFromUnicode(words), &picture,
                      &error, scale))
        return {};
    return picture.convertToFormat(QImage::Format_RGB32);
}

} // namespace quillfen::testing
