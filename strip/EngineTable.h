#pragma once

#include <QString>
#include <cstdint>
#include <span>

#include "core/ColorRef.h"
#include "core/Text.h"

namespace quillfen {

enum EngineCode : int32_t { EngineBaidu = 1, EngineGoogle = 2 };

// Pixel positions on the drawing panel where an engine's texts go.
struct EngineLayout {
    int32_t TermX = 0;
    int32_t TermY = 0;
    int32_t SuggestX = 0;
    int32_t SuggestY = 0;

    bool operator==(const EngineLayout&) const = default;
};

// How one kind of text of the strip is drawn.
struct TextStyle {
    int32_t size; // points
    int32_t bold; // 0 or 1
    ColorRef colour;
};

// Everything that makes one engine: the rest of the program takes the engines from this table.
struct EngineProfile {
    EngineCode code;            // CurrentEngine's value and the layout table's element
    QString key;                // its name on the command line, in batch files and in URLs
    QString name;               // its name in the window, accepted wherever the key is
    QString radioControl;       // the radio button of the window definition that selects it
    QString backgroundResource; // the JPEG file of its header picture at scale 1
    EngineLayout layout;
    TextStyle term;
    TextStyle suggestion; // each word underlined, each separator not
    int32_t termBoxRight; // the search box's last inside column at scale 1: a term drawn past it
                          // runs over the box's frame and out of it
};

// The engines, in code order from 1.
std::span<const EngineProfile> Engines();

// The row of an engine code, or null when there is none.
const EngineProfile* FindEngine(int64_t code);
// The row of a code that has one (EngineBaidu, EngineGoogle).
const EngineProfile& EngineRow(EngineCode code);
// The row whose key (case-insensitive) or name matches, or null.
const EngineProfile* FindEngine(QStringView keyOrName);

// The row whose styles the strip uses for an engine code: the code's own row, and the second
// row for every code that has none, as the strip has always done.
const EngineProfile& StyleRowFor(int64_t code);

// The JPEG file of the engine's header picture drawn for a scale of strip/StripScale.h:
// backgroundResource at 1, the same name with "@2x" or "@3x" before ".jpg" at 2 and 3.
QString BackgroundResource(const EngineProfile& engine, int scale);

// The bytes of the engine's header picture for a scale, read once. A scale outside 1..3 throws
// RoutineError that says so (CheckStripScale).
ByteString EngineBackground(const EngineProfile& engine, int scale = 1);

} // namespace quillfen
