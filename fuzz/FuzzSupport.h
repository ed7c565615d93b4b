#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quillfen::fuzz {

// The toolkit's application object that fonts and the screen need; made once, headless.
void EnsureApplication();

// A broken property is a finding: print it and stop, so libFuzzer saves the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: property broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace quillfen::fuzz
