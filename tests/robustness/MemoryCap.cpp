#include "MemoryCap.h"

#include <sys/resource.h>

#include "AddressSanitizer.h"

#ifdef QUILLFEN_UNDER_ASAN
// Read by ASan before main; ASAN_OPTIONS from the environment still win for the keys it sets.
// A refused allocation returns null, as malloc does on an ordinary build.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=4096";
}
#endif

namespace quillfen::testing {

void CapAllocations(uint64_t bytes) {
#ifndef QUILLFEN_UNDER_ASAN
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > bytes)
        limit.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &limit);
#else
    (void)bytes;
#endif
}

} // namespace quillfen::testing
