/*
 * Runs the window's handlers on a view with two fixed texts and its own panel, then returns that
 * panel's offscreen image.
 */
#include "strip/HeadlessStrip.h"

#include "strip/DrawSurface.h"
#include "strip/EngineProfiles.h"
#include "strip/StripView.h"

namespace quillfen {
namespace {

// The main window as the handlers see it, with fixed texts.
class FixedTexts : public StripView {
public:
    FixedTexts(Text term, Text words) : term_(std::move(term)), words_(std::move(words)) {}
    DrawSurface& Panel() override { return panel_; }
    Text TermText() const override { return term_; }
    Text SuggestionText() const override { return words_; }
    void SetBaiduButtonChecked() override {}

private:
    DrawSurface panel_;
    Text term_;
    Text words_;
};

} // namespace

QImage RenderStripHeadless(EngineCode engine, const Text& term, const Text& words) {
    // OnWindowCreated writes through EngineLayouts, so the table has to exist before it runs.
    if (!EngineLayouts)
        InitGlobals();
    FixedTexts view(term, words);
    OnWindowCreated(view);
    // Baidu is already drawn by now, so a code other than EngineGoogle yields Baidu's strip.
    if (engine == EngineGoogle)
        OnGoogleClicked(view);
    return view.Panel().OffscreenImage();
}

} // namespace quillfen
