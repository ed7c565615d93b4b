#include "export/RenderService.h"

#include <new>

#include "core/RoutineError.h"
#include "strip/DrawSurface.h"
#include "strip/StripRenderer.h"

namespace quillfen {

RenderService::RenderService(const ScreenSettings& screen) : screen_(screen) {}
RenderService::~RenderService() = default;

DrawSurface& RenderService::SurfaceFor(const EngineProfile& engine) {
    std::unique_ptr<DrawSurface>& panel = surfaces_[engine.code];
    if (!panel) {
        panel = std::make_unique<DrawSurface>(kPanelSize, screen_);
        panel->SetBackgroundPicture(EngineBackground(engine));
    }
    return *panel;
}

bool RenderService::Draw(const EngineProfile& engine, const Text& term, const Text& words,
                         QImage* picture, QString* error) {
    try {
        DrawSurface& panel = SurfaceFor(engine);
        PaintStrip(
            panel, engine, [&engine]() -> const EngineLayout& { return engine.layout; }, term,
            words);
        *picture = panel.OffscreenImage();
        return true;
    } catch (const RoutineError& failure) {
        *error = failure.Message();
    } catch (const std::bad_alloc&) {
        *error = RoutineError::FailedAllocation(0).Message();
    }
    // A surface that failed half way is not drawn on again.
    surfaces_.erase(engine.code);
    return false;
}

bool RenderService::Render(const StripRequest& request, ByteString* bytes, QString* error) {
    QImage picture;
    if (!Draw(*request.engine, request.term, request.words, &picture, error))
        return false;
    try {
        *bytes = EncodePicture(picture, request.format);
    } catch (const std::bad_alloc&) {
        bytes->clear();
    }
    if (bytes->isEmpty()) {
        *error = CannotEncodeReason();
        return false;
    }
    return true;
}

void RenderService::Prepare() {
    const Text sample = TextFromUnicode(u"Aa 夸克");
    QImage picture;
    QString error;
    for (const EngineProfile& engine : Engines())
        (void)Draw(engine, sample, sample, &picture, &error);
}

QString CannotEncodeReason() {
    return QStringLiteral("无法编码图片");
}

} // namespace quillfen
