// SplitText and the text drawing path, at the scales 1, 2 and 3. Input: one byte of flags (its
// top two bits pick the scale), 4 + 4 bytes of a write position, one byte of font size, then the
// text (any bytes, GB18030 or not).

#include <QByteArray>
#include <cstring>

#include "FuzzSupport.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"
#include "strip/StripRenderer.h"
#include "strip/TextArray.h"

using namespace quillfen;

namespace {

// The pieces joined by the separator give back the text, less a separator the text ended with.
void CheckSplit(const Text& text) {
    const TextArray pieces = SplitText(text, " ");
    Text joined;
    for (int32_t i = 1; i <= pieces.Count(); ++i) {
        if (i > 1)
            joined += ' ';
        joined += pieces.At(i);
    }
    if (joined != text && joined + ' ' != text)
        fuzz::Fail("SplitText lost or invented bytes");
}

// The strip of an engine with the two texts, as every program draws it.
void Paint(DrawSurface& panel, EngineCode code, const Text& term, const Text& words) {
    const EngineProfile& engine = EngineRow(code);
    PaintStrip(
        panel, engine, [&engine]() -> const EngineLayout& { return engine.layout; }, term, words);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DrawSurface panels[] = {DrawSurface(kPanelSize, PrimaryScreenSettings(), 1),
                                   DrawSurface(kPanelSize, PrimaryScreenSettings(), 2),
                                   DrawSurface(kPanelSize, PrimaryScreenSettings(), 3)};
    DrawSurface& panel = panels[size == 0 ? 0 : (data[0] >> 6) % 3];
    if (size < 10) {
        const Text text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        CheckSplit(text);
        Paint(panel, EngineBaidu, text, text);
        return 0;
    }
    const uint8_t flags = data[0];
    int32_t x = 0, y = 0;
    std::memcpy(&x, data + 1, 4);
    std::memcpy(&y, data + 5, 4);
    const int32_t points = static_cast<int8_t>(data[9]);
    const Text text(reinterpret_cast<const char*>(data + 10), static_cast<qsizetype>(size - 10));

    CheckSplit(text);
    const EngineCode engine = (flags & 1) ? EngineGoogle : EngineBaidu;
    // As the strip: the text as the term, and split into the suggestion words.
    if (flags & 2)
        Paint(panel, engine, text, {});
    else
        Paint(panel, engine, {}, text);
    // As any write at any place, in any size and style.
    panel.SetFontSize(points);
    panel.SetFontBold(flags & 4);
    panel.SetFontUnderline(flags & 8);
    panel.SetFontItalic(flags & 16);
    if (flags & 32)
        panel.SetFontAngle(x);
    panel.SetWritePosition(x, y);
    panel.Write(text);
    panel.WriteAt(y, x, QList<Text>{text, text});
    return 0;
}
