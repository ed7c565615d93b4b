/*
 * Keeps the strip's surfaces in step with the selected engine and the two texts. The handlers end
 * in RedrawStrip, which reads the shared CurrentEngine and EngineLayouts. InitGlobals must
 * therefore have run before OnWindowCreated, which fills the layouts and then draws for the first
 * time.
 */
#include "app/StripHandlers.h"

#include "app/StripView.h"
#include "app/WindowGlobals.h"
#include "strip/DrawSurface.h"
#include "strip/StripRenderer.h"

namespace quillfen {

void RedrawStrip(DrawSurface& panel, const Text& term, const Text& suggestion) {
    // The layout goes in as a function, so PaintStrip decides when the bounds-tested lookup
    // happens; passing the element itself would run the test before any painting.
    PaintStrip(
        panel, StyleRowFor(CurrentEngine),
        []() -> const EngineLayout& { return EngineLayouts->At(CurrentEngine); }, term, suggestion);
}

void RedrawStrips(StripView& view) {
    // Both texts are read once, so the two surfaces draw the same strings.
    const Text term = view.TermText();
    const Text suggestion = view.SuggestionText();
    RedrawStrip(view.Panel(), term, suggestion);
    if (DrawSurface* screen = view.ScreenPanel())
        RedrawStrip(*screen, term, suggestion);
}

void OnWindowCreated(StripView& view) {
    // Field by field, each access bounds-tested like every array access.
    for (const EngineProfile& engine : Engines()) {
        EngineLayouts->At(engine.code).TermX = engine.layout.TermX;
        EngineLayouts->At(engine.code).TermY = engine.layout.TermY;
        EngineLayouts->At(engine.code).SuggestX = engine.layout.SuggestX;
        EngineLayouts->At(engine.code).SuggestY = engine.layout.SuggestY;
    }

    // Checking the button raises no event, so the click handler is called by hand. It must follow
    // the loop, because it draws with the layouts filled there.
    view.SetBaiduButtonChecked();
    OnBaiduClicked(view);
}

// Clear with the old background first, then the new picture, then the engine code, and only
// then the strip: RedrawStrip clears again onto the new picture and uses the new layout.
void OnEngineClicked(StripView& view, const EngineProfile& engine) {
    DrawSurface& panel = view.Panel();
    panel.Clear();
    panel.SetBackgroundPicture(EngineBackground(engine));
    if (DrawSurface* screen = view.ScreenPanel()) {
        screen->Clear();
        screen->SetBackgroundPicture(EngineBackground(engine, screen->Scale()));
    }
    CurrentEngine = engine.code;
    RedrawStrips(view);
}

void OnBaiduClicked(StripView& view) {
    OnEngineClicked(view, EngineRow(EngineBaidu));
}

void OnGoogleClicked(StripView& view) {
    OnEngineClicked(view, EngineRow(EngineGoogle));
}

void OnTermChanged(StripView& view) {
    RedrawStrips(view);
}

void OnSuggestionChanged(StripView& view) {
    RedrawStrips(view);
}

void OnScreenScaleChanged(StripView& view) {
    DrawSurface* screen = view.ScreenPanel();
    const EngineProfile* engine = FindEngine(CurrentEngine);
    if (!screen || !engine)
        return;
    // Panel() is left alone here: only the screen surface is new and lacks a background, and its
    // picture must match its own scale.
    screen->SetBackgroundPicture(EngineBackground(*engine, screen->Scale()));
    RedrawStrip(*screen, view.TermText(), view.SuggestionText());
}

} // namespace quillfen
