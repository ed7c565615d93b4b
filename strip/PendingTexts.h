#pragma once

#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Text.h"

namespace quillfen {

class MadeFont;

// Texts written where nothing of them can show, waiting to be measured: their only effect is
// how far they move the write position, and no one may ask for that. The bytes of all of them
// lie in one growing buffer, so a text costs no allocation of its own.
class PendingTexts {
public:
    bool Empty() const { return pieces_.empty(); }
    // The font must stay alive until the texts are taken (Clear). perByte: the font's
    // MostAdvancePerByte.
    void Append(MadeFont* font, int64_t perByte, const Text& text) {
        const qsizetype size = text.size();
        if (capacity_ - size_ < size)
            Grow(size_ + size);
        std::memcpy(bytes_.get() + size_, text.constData(), static_cast<size_t>(size));
        size_ += size;
        pieces_.push_back({font, size_});
        mostAdvance_ += static_cast<int64_t>(size) * perByte;
    }
    // An upper bound of how far the texts can move x, in pixels.
    int64_t MostAdvance() const { return mostAdvance_; }

    // Calls each(font, text) for every text in the order written; text shares the buffer.
    template <typename Each> void ForEach(Each&& each) const {
        qsizetype start = 0;
        for (const Piece& piece : pieces_) {
            each(piece.font, QByteArray::fromRawData(bytes_.get() + start, piece.end - start));
            start = piece.end;
        }
    }
    void Clear();

private:
    struct Piece {
        MadeFont* font;
        qsizetype end; // where its bytes end in bytes_; the previous piece's end is its start
    };
    void Grow(qsizetype needed);

    std::unique_ptr<char[]> bytes_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
    std::vector<Piece> pieces_;
    int64_t mostAdvance_ = 0;
};

} // namespace quillfen
