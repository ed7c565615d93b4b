#include "MemoryCap.h"

#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLFEN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLFEN_UNDER_ASAN 1
#endif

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
