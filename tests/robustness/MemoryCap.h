#pragma once

#include <cstdint>

namespace quillfen::testing {

// Caps what this test process may allocate, so that a picture claiming gigabytes of pixels meets
// a failing allocation, as on a machine without that much memory, instead of swapping the host.
// Without ASan: RLIMIT_AS. Under ASan (which reserves terabytes of shadow address space) the same
// cap comes from this library's __asan_default_options.
void CapAllocations(uint64_t bytes = uint64_t{4} << 30);

} // namespace quillfen::testing
