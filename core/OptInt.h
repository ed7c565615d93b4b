#pragma once

#include <cstdint>
#include <optional>

namespace quillfen {

// An optional signed 32-bit argument of a drawing operation: absent is not the same as 0.
using OptInt = std::optional<int32_t>;

} // namespace quillfen
