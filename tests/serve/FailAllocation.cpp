// Preloaded into quillfen-serve by a test: malloc of QUILLFEN_FAIL_MALLOC_SIZE bytes, or of up to
// 64 more (a container's own header), fails, as it would with the memory used up, and every
// other goes through to glibc's.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) {
    static const size_t failing = [] {
        const char* value = std::getenv("QUILLFEN_FAIL_MALLOC_SIZE");
        return value ? size_t(std::strtoull(value, nullptr, 10)) : size_t(0);
    }();
    if (failing != 0 && size >= failing && size <= failing + 64) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
