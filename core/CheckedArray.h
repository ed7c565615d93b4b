#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RoutineError.h"

namespace quillfen {

// A one-dimensional array indexed from 1 that owns one separately allocated record per
// element. Every access is tested against the bounds, lower bound first (CheckArrayIndex).
template <typename T> class CheckedArray {
public:
    explicit CheckedArray(int32_t count) {
        AllocateOrThrow(int64_t{count} * int64_t{sizeof(std::unique_ptr<T>)},
                        [&] { records_.resize(static_cast<size_t>(count)); });
        for (auto& record : records_)
            record = AllocateOrThrow(sizeof(T), [] { return std::make_unique<T>(); });
    }

    int32_t Count() const { return static_cast<int32_t>(records_.size()); }

    T& At(int64_t index) {
        CheckArrayIndex(index, Count());
        return *records_[static_cast<size_t>(index - 1)];
    }
    const T& At(int64_t index) const {
        CheckArrayIndex(index, Count());
        return *records_[static_cast<size_t>(index - 1)];
    }

    // Releases the records in element order, then the array's own storage.
    void Release() {
        for (auto& record : records_)
            record.reset();
        records_.clear();
    }

private:
    std::vector<std::unique_ptr<T>> records_;
};

} // namespace quillfen
