#pragma once

#include <QList>
#include <cstdint>

#include "app/Text.h"

namespace quillfen {

// A one-dimensional array of texts, indexed from 1, owning its elements. An element may be
// absent (a null Text), standing for an empty text. Every index is tested against the bounds.
class TextArray {
public:
    int32_t Count() const { return static_cast<int32_t>(elements_.size()); }
    const Text& At(int64_t index) const; // fatal outside 1..Count()
    void Append(Text element) { elements_.append(std::move(element)); }

private:
    QList<Text> elements_;
};

// Cuts text at every occurrence of separator (not empty), scanning GB18030 bytes so that a
// separator is never matched inside a two-byte character.
TextArray SplitText(const Text& text, const Text& separator);

} // namespace quillfen
