#pragma once

#include <QImage>
#include <QString>
#include <map>
#include <memory>

#include "core/Text.h"
#include "export/PictureFile.h"
#include "strip/EngineTable.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

class DrawSurface;

// One picture to make: an engine row, the two texts and the file format.
struct StripRequest {
    const EngineProfile* engine = nullptr;
    Text term;
    Text words;
    PictureFormat format = PictureFormat::Png;
};

// Turns an engine row, two texts and a format into the bytes of a picture file. quillfen-strip,
// quillfen-serve and the tests all go through here, so every way out gives the same bytes, and
// they are the pixels the window shows for the same engine and texts.
//
// It draws as the window redraws its panel, on a surface kept per engine, so that the header
// picture is decoded and the fonts are made once, not per picture. A service is used by one
// thread at a time; separate services may draw on separate threads at once. The screen settings
// are read once, on the GUI thread, and handed in.
//
// Nothing here ends the process: memory that cannot be had, or a picture that cannot be
// encoded, fails this one picture with a reason for the user.
class RenderService {
public:
    explicit RenderService(const ScreenSettings& screen);
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    // The strip's pixels (Format_RGB32, the panel's size); false with the reason.
    bool Draw(const EngineProfile& engine, const Text& term, const Text& words, QImage* picture,
              QString* error);

    // The request's picture as the complete bytes of a file of its format; false with the reason.
    bool Render(const StripRequest& request, ByteString* bytes, QString* error);

    // Draws a strip of each engine once, Latin and Chinese, so that what a process sets up on
    // its first drawing (the font database and its fallbacks, the font engines, the header
    // pictures) is made before it forks workers, and each worker starts with it.
    void Prepare();

private:
    DrawSurface& SurfaceFor(const EngineProfile& engine);

    ScreenSettings screen_;
    std::map<EngineCode, std::unique_ptr<DrawSurface>> surfaces_;
};

// The reason given when a picture could not be encoded.
QString CannotEncodeReason();

} // namespace quillfen
