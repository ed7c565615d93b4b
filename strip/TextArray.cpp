#include "strip/TextArray.h"

#include "core/RoutineError.h"

#include <algorithm>
#include <cstring>

namespace quillfen {

void TextArray::Append(qsizetype start, qsizetype size) {
    // The growth is ours, so that a failure can name the bytes it asked for.
    if (pieces_.size() == pieces_.capacity()) {
        const size_t grown = std::max<size_t>(16, 2 * pieces_.capacity());
        AllocateOrThrow(static_cast<int64_t>(grown * sizeof(Piece)),
                        [&] { pieces_.reserve(grown); });
    }
    pieces_.push_back({start, size});
}

Text TextArray::At(int64_t index) const {
    CheckArrayIndex(index, Count());
    const Piece& piece = pieces_[static_cast<size_t>(index - 1)];
    if (piece.size == 0)
        return Text();
    return QByteArray::fromRawData(bytes_.constData() + piece.start, piece.size);
}

TextArray SplitText(const Text& text, const Text& separator) {
    TextArray pieces;
    const qsizetype size = text.size();
    const qsizetype sepSize = separator.size();
    if (size == 0)
        return pieces;
    // A copy of our own: the caller's text may change or go once the array is made.
    pieces.bytes_ = AllocateOrThrow(size, [&] { return QByteArray(text.constData(), size); });
    // An empty separator would match everywhere without moving on; it cuts nothing.
    if (sepSize == 0) {
        pieces.Append(0, size);
        return pieces;
    }

    const char* bytes = pieces.bytes_.constData();
    const char* sep = separator.constData();
    const char first = sep[0];
    qsizetype start = 0;
    qsizetype pos = 0;
    while (size - pos >= sepSize) {
        const char byte = bytes[pos];
        if (byte == first &&
            (sepSize == 1 || std::memcmp(bytes + pos, sep, static_cast<size_t>(sepSize)) == 0)) {
            // An empty piece stays an absent element.
            pieces.Append(start, pos - start);
            pos += sepSize;
            start = pos;
        } else if (static_cast<unsigned char>(byte) >= 0x80) {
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
        pieces.Append(start, size - start);
    return pieces;
}

} // namespace quillfen
