#pragma once

#include <QImage>
#include <QString>
#include <map>
#include <memory>
#include <utility>

#include "core/Text.h"
#include "export/PictureFile.h"
#include "strip/EngineTable.h"
#include "strip/ScreenSettings.h"
#include "strip/StripScale.h"

namespace quillfen {

class DrawSurface;
class EncoderBackground;

// One picture to make: an engine row, the two texts, the file format and the scale.
struct StripRequest {
    const EngineProfile* engine = nullptr;
    Text term;
    Text words;
    PictureFormat format = PictureFormat::Png;
    // Pixels per panel pixel, 1 to 3 (strip/StripScale.h): a 2x picture is 1318 x 254, laid out
    // as the 1x picture at twice the distances, its glyphs and header picture drawn at twice the
    // size.
    int scale = 1;
};

// Turns an engine row, two texts and a format into the bytes of a picture file. quillfen-strip,
// quillfen-serve and the tests all go through here, so every way out gives the same bytes, and
// they are the pixels the window shows for the same engine and texts.
//
// It draws as the window redraws its panel, on a surface kept per engine and scale, so that the
// header picture is decoded and the fonts are made once, not per picture. A service is used by one
// thread at a time; separate services may draw on separate threads at once. The screen settings
// are read once, on the GUI thread, and handed in.
//
// Nothing here ends the process: memory that cannot be had, a picture that cannot be encoded or
// a scale outside 1..3 fails this one picture with a reason for the user.
class RenderService {
public:
    explicit RenderService(const ScreenSettings& screen);
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    // The strip's pixels (Format_RGB32, the panel's size times the scale); false with the reason.
    bool Draw(const EngineProfile& engine, const Text& term, const Text& words, QImage* picture,
              QString* error, int scale = 1);

    // The request's picture as the complete bytes of a file of its format; false with the reason.
    bool Render(const StripRequest& request, ByteString* bytes, QString* error);

    // Draws a strip of each engine once at the scale, Latin and Chinese, so that what a process
    // sets up on its first drawing (the font database and its fallbacks, the font engines, the
    // header pictures) is made before it forks workers, and each worker starts with it. The
    // encoders' keep of each blank strip is made here too, with the background rows that strips
    // of usual texts leave.
    void Prepare(int scale = 1);

private:
    using SurfaceKey = std::pair<EngineCode, int>; // engine, scale
    DrawSurface& SurfaceFor(const EngineProfile& engine, int scale);

    ScreenSettings screen_;
    std::map<SurfaceKey, std::unique_ptr<DrawSurface>> surfaces_;
    // The encoders' keep of each surface's blank strip, made with the surface.
    std::map<SurfaceKey, std::unique_ptr<EncoderBackground>> backgrounds_;
};

// The reason given when a picture could not be encoded.
QString CannotEncodeReason();

} // namespace quillfen
