// Waiting for a condition instead of for a time.
#pragma once

#include <functional>

namespace quillfen::testing {

// Checks the condition until it holds or timeoutMs have passed; whether it held. Between checks
// the test's own event loop runs for pollMs, so that its queued signals arrive.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 50);

} // namespace quillfen::testing
