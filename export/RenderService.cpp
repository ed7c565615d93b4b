/*
 * Draws strips on surfaces cached by engine code and scale, and encodes them into picture files.
 * Render calls Draw, which gets its surface from SurfaceFor, then passes the pixels to
 * EncodePicture with the blank-strip data stored under the same key. Failures come back as false
 * with a reason in error. Prepare runs this same path ahead of time to fill both maps.
 */
#include "export/RenderService.h"

#include <new>

#include "core/RoutineError.h"
#include "export/EncoderBackground.h"
#include "strip/DrawSurface.h"
#include "strip/StripRenderer.h"

namespace quillfen {

RenderService::RenderService(const ScreenSettings& screen) : screen_(screen) {}
RenderService::~RenderService() = default;

DrawSurface& RenderService::SurfaceFor(const EngineProfile& engine, int scale) {
    // The lookup inserts a null entry before anything is built, so a throw below can leave it null
    // or half set up; Draw's erase removes it.
    std::unique_ptr<DrawSurface>& panel = surfaces_[{engine.code, scale}];
    if (!panel) {
        panel = std::make_unique<DrawSurface>(kPanelSize, screen_, scale);
        panel->SetBackgroundPicture(EngineBackground(engine, scale));
        // This entry outlives a surface that Draw erases, so a rebuilt surface reuses it.
        std::unique_ptr<EncoderBackground>& kept = backgrounds_[{engine.code, scale}];
        if (!kept)
            kept = std::make_unique<EncoderBackground>(BlankPicture(*panel));
    }
    return *panel;
}

bool RenderService::Draw(const EngineProfile& engine, const Text& term, const Text& words,
                         QImage* picture, QString* error, int scale) {
    // Checked before SurfaceFor, so a scale of 4 fails without adding a map entry.
    if (!IsStripScale(scale)) {
        *error = UnsupportedScaleReason(scale);
        return false;
    }
    try {
        DrawSurface& panel = SurfaceFor(engine, scale);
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
    surfaces_.erase({engine.code, scale});
    return false;
}

bool RenderService::Render(const StripRequest& request, ByteString* bytes, QString* error) {
    QImage picture;
    if (!Draw(*request.engine, request.term, request.words, &picture, error, request.scale))
        return false;
    try {
        const auto kept = backgrounds_.find({request.engine->code, request.scale});
        *bytes = EncodePicture(picture, request.format,
                               kept == backgrounds_.end() ? nullptr : kept->second.get());
    } catch (const std::bad_alloc&) {
        // Emptying bytes sends an allocation failure through the same check as an encoder that
        // returned nothing.
        bytes->clear();
    }
    if (bytes->isEmpty()) {
        *error = CannotEncodeReason();
        return false;
    }
    return true;
}

void RenderService::Prepare(int scale) {
    // Latin with and without descenders, Chinese and both: the rows a strip's texts reach.
    const Text samples[] = {TextFromUnicode(u"Aa 夸克"), TextFromUnicode(u"lorvane Tamsel"),
                            TextFromUnicode(u"Ravik fjord gypsy"),
                            TextFromUnicode(u"百度一下 你就知道"),
                            TextFromUnicode(u"Tamsel 谷歌 gypsy")};
    // Results are overwritten and errors ignored: whatever fails here is tried again by a later
    // Render.
    ByteString bytes;
    QString error;
    for (const EngineProfile& engine : Engines()) {
        for (const Text& sample : samples)
            (void)Render({&engine, sample, sample, PictureFormat::Png, scale}, &bytes, &error);
        (void)Render({&engine, samples[0], samples[0], PictureFormat::Jpeg, scale}, &bytes, &error);
    }
}

QString CannotEncodeReason() {
    return QStringLiteral("无法编码图片");
}

} // namespace quillfen
