#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "core/Text.h"

namespace quillfen {

// A one-dimensional array of texts, indexed from 1, owning its elements. An element may be
// absent (a null Text), standing for an empty text. Every index is tested against the bounds.
//
// The array keeps one copy of the bytes it was cut from and the pieces as offsets into it, so
// that a megabyte of words costs one allocation instead of one per word.
class TextArray {
public:
    int32_t Count() const { return static_cast<int32_t>(pieces_.size()); }
    // Fatal outside 1..Count(). The element shares the array's bytes: it is valid while the
    // array lives; a caller that keeps it longer keeps a copy (QByteArray(t.constData(), ...)).
    Text At(int64_t index) const;

private:
    friend TextArray SplitText(const Text& text, const Text& separator);

    struct Piece {
        qsizetype start;
        qsizetype size; // 0: an absent element
    };
    void Append(qsizetype start, qsizetype size);

    QByteArray bytes_;
    std::vector<Piece> pieces_;
};

// Cuts text at every occurrence of separator (not empty), scanning GB18030 bytes so that a
// separator is never matched inside a two-byte character.
TextArray SplitText(const Text& text, const Text& separator);

} // namespace quillfen
