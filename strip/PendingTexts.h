#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Text.h"
#include "strip/LogFont.h"

namespace quillfen {

// Texts written where nothing of them can show, waiting to be measured: their only effect is
// how far they move the write position, and no one has asked for that yet. Their bytes lie in
// one buffer, kept between redraws, so a text costs no allocation of its own.
class PendingTexts {
public:
    bool Empty() const { return pieces_.empty(); }
    // The text in the font record, which may move x by at most mostAdvance pixels, and moves it
    // by at least leastAdvance (0 when nothing better is known).
    void Append(const LogFont& font, int64_t mostAdvance, const Text& text,
                int64_t leastAdvance = 0);
    // Bounds of how far the texts move x, in pixels.
    int64_t MostAdvance() const { return mostAdvance_; }
    int64_t LeastAdvance() const { return leastAdvance_; }
    // Calls each(font, text) for every text in the order written; text shares the buffer.
    template <typename Each> void ForEach(Each&& each) const {
        qsizetype start = 0;
        for (const Piece& piece : pieces_) {
            each(fonts_[piece.font],
                 QByteArray::fromRawData(bytes_.get() + start, piece.end - start));
            start = piece.end;
        }
    }
    void Clear();

private:
    struct Piece {
        size_t font;   // in fonts_
        qsizetype end; // where its bytes end in bytes_; the previous piece's end is its start
    };
    void Grow(qsizetype needed);

    std::unique_ptr<char[]> bytes_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
    std::vector<LogFont> fonts_; // the records the pieces were written in
    std::vector<Piece> pieces_;
    int64_t mostAdvance_ = 0;
    int64_t leastAdvance_ = 0;
};

} // namespace quillfen
