#include "strip/PendingTexts.h"

#include <algorithm>
#include <cstring>

namespace quillfen {

void PendingTexts::Grow(qsizetype needed) {
    const qsizetype capacity = std::max<qsizetype>({needed, 2 * capacity_, 4096});
    auto grown = std::make_unique<char[]>(static_cast<size_t>(capacity));
    if (size_ > 0)
        std::memcpy(grown.get(), bytes_.get(), static_cast<size_t>(size_));
    bytes_ = std::move(grown);
    capacity_ = capacity;
}

void PendingTexts::Clear() {
    // Kept allocated: the next redraw fills them again.
    size_ = 0;
    pieces_.clear();
    mostAdvance_ = 0;
}

} // namespace quillfen
