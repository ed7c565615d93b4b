#include "strip/TextArray.h"

#include "app/FatalError.h"

#include <cstring>

namespace quillfen {

const Text& TextArray::At(int64_t index) const {
    CheckArrayIndex(index, Count());
    return elements_[static_cast<qsizetype>(index - 1)];
}

TextArray SplitText(const Text& text, const Text& separator) {
    TextArray pieces;
    const qsizetype size = text.size();
    const qsizetype sepSize = separator.size();
    if (size == 0)
        return pieces;
    // An empty separator would match everywhere without moving on; it cuts nothing.
    if (sepSize == 0) {
        pieces.Append(text);
        return pieces;
    }

    const char* bytes = text.constData();
    qsizetype start = 0;
    qsizetype pos = 0;
    while (size - pos >= sepSize) {
        if (std::memcmp(bytes + pos, separator.constData(), static_cast<size_t>(sepSize)) == 0) {
            // An empty piece stays an absent element (a null Text).
            pieces.Append(pos > start ? Text(bytes + start, pos - start) : Text());
            pos += sepSize;
            start = pos;
        } else if (static_cast<unsigned char>(bytes[pos]) >= 0x80) {
            // A lead byte: its trail byte is never the start of a separator. A lead byte with
            // nothing after it ends the scan; the rest becomes the last piece below.
            if (pos + 1 == size)
                break;
            pos += 2;
        } else {
            ++pos;
        }
    }
    if (start < size)
        pieces.Append(Text(bytes + start, size - start));
    return pieces;
}

} // namespace quillfen
