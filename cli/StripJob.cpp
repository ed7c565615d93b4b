#include "cli/StripJob.h"

#include "cli/StripMessages.h"
#include "strip/DrawSurface.h"
#include "strip/StripRenderer.h"

namespace quillfen {

StripPainter::StripPainter(const ScreenSettings& screen) : screen_(screen) {}
StripPainter::~StripPainter() = default;

ByteString StripPainter::FileBytes(const StripJob& job, PictureFormat format) {
    const EngineProfile& engine = *job.engine;
    std::unique_ptr<DrawSurface>& panel = surfaces_[engine.code];
    if (!panel) {
        panel = std::make_unique<DrawSurface>(DrawSurface().ClientSize(), screen_);
        panel->SetBackgroundPicture(EngineBackground(engine));
    }
    PaintStrip(
        *panel, engine, [&engine]() -> const EngineLayout& { return engine.layout; }, job.term,
        job.words);
    return EncodePicture(panel->OffscreenImage(), format);
}

bool StripPainter::MakeFile(const StripJob& job, QString* reason, Durability durability) {
    const ByteString bytes = FileBytes(job, FormatForPath(job.output));
    if (bytes.isEmpty()) {
        *reason = StripMessages::CannotEncode();
        return false;
    }
    QString why;
    if (!WriteBytesToFile(job.output, bytes, &why, durability)) {
        *reason = StripMessages::CannotWrite(job.output, why);
        return false;
    }
    return true;
}

} // namespace quillfen
