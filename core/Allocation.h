#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace quillfen {

// A failed allocation of the program's own is fatal: code 0, naming the bytes asked for.
[[noreturn]] void ReportFailedAllocation(int64_t bytes);

// Runs allocate(), which asks for bytes; Qt's containers and the standard library throw
// std::bad_alloc when they cannot have them, and that is reported here, where the size is known.
template <typename Allocate> decltype(auto) AllocateOrReport(int64_t bytes, Allocate&& allocate) {
    try {
        return std::forward<Allocate>(allocate)();
    } catch (const std::bad_alloc&) {
        ReportFailedAllocation(bytes);
    }
}

} // namespace quillfen
