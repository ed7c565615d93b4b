#include "strip/PendingTexts.h"

#include <algorithm>
#include <cstring>

namespace quillfen {

void PendingTexts::Append(const LogFont& font, int64_t mostAdvance, const Text& text,
                          int64_t leastAdvance) {
    // The strip writes each word and its separator in two records that take turns.
    size_t index = fonts_.size();
    for (size_t back = 1; back <= 2 && back <= fonts_.size(); ++back) {
        if (fonts_[fonts_.size() - back] == font) {
            index = fonts_.size() - back;
            break;
        }
    }
    if (index == fonts_.size())
        fonts_.push_back(font);
    const qsizetype size = text.size();
    if (capacity_ - size_ < size)
        Grow(size_ + size);
    std::memcpy(bytes_.get() + size_, text.constData(), static_cast<size_t>(size));
    size_ += size;
    pieces_.push_back({index, size_});
    mostAdvance_ += mostAdvance;
    leastAdvance_ += std::max<int64_t>(leastAdvance, 0);
}

void PendingTexts::Grow(qsizetype needed) {
    const qsizetype capacity = std::max<qsizetype>({needed, 2 * capacity_, 4096});
    auto grown = std::make_unique<char[]>(static_cast<size_t>(capacity));
    if (size_ > 0)
        std::memcpy(grown.get(), bytes_.get(), static_cast<size_t>(size_));
    bytes_ = std::move(grown);
    capacity_ = capacity;
}

void PendingTexts::Clear() {
    // The buffers keep their memory: the next redraw fills them again.
    size_ = 0;
    fonts_.clear();
    pieces_.clear();
    mostAdvance_ = 0;
    leastAdvance_ = 0;
}

} // namespace quillfen
