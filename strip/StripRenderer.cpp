/*
 * Paints the term with a single write, then the suggestion word by word, the panel's write
 * position carrying each piece on from the one before.
 */
#include "strip/StripRenderer.h"

#include "strip/DrawSurface.h"
#include "strip/TextArray.h"

namespace quillfen {
namespace {

// Written after every suggestion word, never underlined.
const Text kWordSeparator = QByteArrayLiteral("  ");
// A run of spaces gives absent elements, each still followed by its separator: "a  b" splits into
// a, absent, b, and so shows four plain spaces between a and b.
const Text kSplitAt = QByteArrayLiteral(" ");

} // namespace

void PaintStrip(DrawSurface& panel, const EngineProfile& styles,
                const std::function<const EngineLayout&()>& layout, const Text& term,
                const Text& suggestion) {
    TextArray SuggestionWords;

    panel.Clear();

    panel.SetTextColor(styles.term.colour);
    panel.SetFontSize(styles.term.size);
    panel.SetFontBold(styles.term.bold);
    panel.SetFontUnderline(0);

    const EngineLayout& termLayout = layout();
    panel.WriteAt(termLayout.TermX, termLayout.TermY, term);

    SuggestionWords = SplitText(suggestion, kSplitAt);

    panel.SetFontSize(styles.suggestion.size);
    panel.SetTextColor(styles.suggestion.colour);
    panel.SetFontBold(styles.suggestion.bold);
    panel.SetFontUnderline(1);

    const EngineLayout& wordLayout = layout();
    panel.SetWritePosition(wordLayout.SuggestX, wordLayout.SuggestY);

    const int32_t count = SuggestionWords.Count();
    for (int32_t i = 1; i <= count; ++i) {
        // The separator of the round before switched the underline off.
        panel.SetFontUnderline(1);
        // An absent element is a null Text: written as the empty text, it draws nothing.
        panel.Write(SuggestionWords.At(i));
        panel.SetFontUnderline(0);
        panel.Write(kWordSeparator);
    }
}

} // namespace quillfen
