#include "strip/StripRenderer.h"

#include "app/Globals.h"
#include "strip/DrawSurface.h"
#include "strip/StripView.h"
#include "strip/TextArray.h"

namespace quillfen {
namespace {

// Text sizes and weights by engine. Only Baidu has its own column; every other engine code,
// valid or not, takes the second one.
struct StripStyle {
    int32_t termSize;    // points
    int32_t suggestSize; // points
    int32_t suggestBold;
};

constexpr StripStyle kBaiduStyle{12, 10, 1};
constexpr StripStyle kOtherStyle{14, 12, 0};

constexpr ColorRef kTermColour = 0;         // black
constexpr ColorRef kSuggestionColour = 204; // red 204

// Written after every suggestion word, never underlined.
const Text kWordSeparator = QByteArrayLiteral("  ");
const Text kSplitAt = QByteArrayLiteral(" ");

} // namespace

void RedrawStrip(DrawSurface& panel, const Text& term, const Text& suggestion) {
    TextArray SuggestionWords;
    const StripStyle& style = CurrentEngine == EngineBaidu ? kBaiduStyle : kOtherStyle;

    panel.Clear();

    panel.SetTextColor(kTermColour);
    panel.SetFontSize(style.termSize);
    panel.SetFontBold(0);
    panel.SetFontUnderline(0);

    // The bounds test ends the program for an engine code outside the table, after the clear
    // above and before anything is written.
    const EngineLayout& termLayout = EngineLayouts->At(CurrentEngine);
    panel.WriteAt(termLayout.TermX, termLayout.TermY, term);

    SuggestionWords = SplitText(suggestion, kSplitAt);

    panel.SetFontSize(style.suggestSize);
    panel.SetTextColor(kSuggestionColour);
    panel.SetFontBold(style.suggestBold);
    panel.SetFontUnderline(1);

    const EngineLayout& wordLayout = EngineLayouts->At(CurrentEngine);
    panel.SetWritePosition(wordLayout.SuggestX, wordLayout.SuggestY);

    const int32_t count = SuggestionWords.Count();
    for (int32_t i = 1; i <= count; ++i) {
        panel.SetFontUnderline(1);
        // An absent element is a null Text: written as the empty text, it draws nothing.
        panel.Write(SuggestionWords.At(i));
        panel.SetFontUnderline(0);
        panel.Write(kWordSeparator);
    }
}

void OnTermChanged(StripView& view) {
    RedrawStrip(view.Panel(), view.TermText(), view.SuggestionText());
}

void OnSuggestionChanged(StripView& view) {
    RedrawStrip(view.Panel(), view.TermText(), view.SuggestionText());
}

} // namespace quillfen
