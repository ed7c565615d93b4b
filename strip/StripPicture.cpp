/*
 * Draws the strip on a panel that lives only for this call, painted through PaintStrip with the
 * engine's own background and layout, and returns the panel's image.
 */
#include "strip/StripPicture.h"

#include "strip/DrawSurface.h"
#include "strip/StripRenderer.h"

namespace quillfen {

QImage DrawStripPicture(const EngineProfile& engine, const Text& term, const Text& words,
                        const ScreenSettings& screen) {
    DrawSurface panel(QSize(659, 127), screen);
    panel.SetBackgroundPicture(EngineBackground(engine));
    PaintStrip(
        panel, engine, [&engine]() -> const EngineLayout& { return engine.layout; }, term, words);
    return panel.OffscreenImage();
}

} // namespace quillfen
