#pragma once

// QUILLFEN_UNDER_ASAN is defined in builds with AddressSanitizer (GCC and Clang say so
// differently).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLFEN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QUILLFEN_UNDER_ASAN)
#define QUILLFEN_UNDER_ASAN 1
#endif
