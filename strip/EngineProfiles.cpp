#include "strip/EngineProfiles.h"

#include "app/Globals.h"
#include "strip/DrawSurface.h"
#include "strip/StripRenderer.h"
#include "strip/StripView.h"

#include <QFile>

namespace quillfen {
namespace {

ByteString ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Clear with the old background first, then the new picture, then the engine code, and only
// then the strip: RedrawStrip clears again onto the new picture and uses the new layout.
void SelectEngine(StripView& view, const ByteString& background, EngineCode engine) {
    DrawSurface& panel = view.Panel();
    panel.Clear();
    panel.SetBackgroundPicture(background);
    CurrentEngine = engine;
    RedrawStrip(panel, view.TermText(), view.SuggestionText());
}

} // namespace

ByteString BaiduBackground() {
    static const ByteString bytes = ReadResource(QStringLiteral(":/assets/baidu-background.jpg"));
    return bytes;
}

ByteString GoogleBackground() {
    static const ByteString bytes = ReadResource(QStringLiteral(":/assets/google-background.jpg"));
    return bytes;
}

void OnWindowCreated(StripView& view) {
    // Field by field, each access bounds-tested like every array access.
    EngineLayouts->At(EngineBaidu).TermX = 24;
    EngineLayouts->At(EngineBaidu).TermY = 58;
    EngineLayouts->At(EngineBaidu).SuggestX = 132;
    EngineLayouts->At(EngineBaidu).SuggestY = 102;
    EngineLayouts->At(EngineGoogle).TermX = 170;
    EngineLayouts->At(EngineGoogle).TermY = 20;
    EngineLayouts->At(EngineGoogle).SuggestX = 284;
    EngineLayouts->At(EngineGoogle).SuggestY = 90;

    view.SetBaiduButtonChecked();
    OnBaiduClicked(view);
}

void OnBaiduClicked(StripView& view) {
    SelectEngine(view, BaiduBackground(), EngineBaidu);
}

void OnGoogleClicked(StripView& view) {
    SelectEngine(view, GoogleBackground(), EngineGoogle);
}

} // namespace quillfen
