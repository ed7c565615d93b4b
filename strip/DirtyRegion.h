#pragma once

#include <QRect>
#include <vector>

namespace quillfen {

// Where a picture may differ from a known state: a few rectangles, merged into one when there
// are too many to be worth keeping apart.
class DirtyRegion {
public:
    const std::vector<QRect>& Rects() const { return rects_; }
    bool Empty() const { return rects_.empty(); }
    void Clear() { rects_.clear(); }
    void SetAll(const QRect& whole) { rects_.assign(1, whole); }
    void Add(const QRect& rect) {
        if (rect.isEmpty())
            return;
        for (const QRect& kept : rects_)
            if (kept.contains(rect))
                return;
        if (rects_.size() >= kKept) {
            QRect all = rect;
            for (const QRect& kept : rects_)
                all |= kept;
            rects_.assign(1, all);
            return;
        }
        rects_.push_back(rect);
    }
    // Whether area holds every rectangle.
    bool Within(const QRect& area) const {
        for (const QRect& kept : rects_)
            if (!area.contains(kept))
                return false;
        return true;
    }

private:
    static constexpr size_t kKept = 16;
    std::vector<QRect> rects_;
};

} // namespace quillfen
