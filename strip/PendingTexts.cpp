#include "strip/PendingTexts.h"

#include <algorithm>

namespace quillfen {

void PendingTexts::Append(const LogFont& font, int64_t mostAdvance, const Text& text) {
    // The strip writes each word and its separator in two records that take turns.
    const size_t tail = std::min<size_t>(fonts_.size(), 2);
    const auto kept = std::find(fonts_.end() - static_cast<std::ptrdiff_t>(tail), fonts_.end(), font);
    const size_t index = static_cast<size_t>(kept - fonts_.begin());
    if (kept == fonts_.end())
        fonts_.push_back(font);
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    pieces_.push_back({index, static_cast<qsizetype>(bytes_.size())});
    mostAdvance_ += mostAdvance;
}

void PendingTexts::Clear() {
    // The buffers keep their memory: the next redraw fills them again.
    bytes_.clear();
    fonts_.clear();
    pieces_.clear();
    mostAdvance_ = 0;
}

} // namespace quillfen
