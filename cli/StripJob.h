#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

#include "core/Text.h"
#include "export/FileWrite.h"
#include "export/PictureFile.h"
#include "strip/EngineTable.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

class DrawSurface;

// One picture to make: an engine row, the two texts and the file to write.
struct StripJob {
    int64_t line = 0; // where a batch gave it, from 1; 0 on the command line
    const EngineProfile* engine = nullptr;
    Text term;
    Text words;
    QString output;
};

// Draws strips one after another as the window redraws its panel: on a kept surface per
// engine, so that the header picture is decoded and the fonts are made once, not per picture.
// The pixels are those DrawStripPicture gives for the same screen settings, which are read once
// on the main thread. One painter per thread or worker.
class StripPainter {
public:
    explicit StripPainter(const ScreenSettings& screen);
    ~StripPainter();
    StripPainter(const StripPainter&) = delete;
    StripPainter& operator=(const StripPainter&) = delete;

    // The job's strip as the bytes of a picture file; empty if encoding failed.
    ByteString FileBytes(const StripJob& job, PictureFormat format);

    // Writes the job's strip to its output in the format its name asks for, whole or not at
    // all. False with the reason when the picture could not be made or written.
    bool MakeFile(const StripJob& job, QString* reason, Durability durability = Durability::Now);

private:
    ScreenSettings screen_;
    std::map<EngineCode, std::unique_ptr<DrawSurface>> surfaces_;
};

} // namespace quillfen
