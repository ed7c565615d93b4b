#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace quillfen {

// Codes of the fatal errors the program's own routines can raise.
enum class FatalCode : int32_t {
    None = 0, // a failed allocation
    IndexAboveBound = 1,
    IndexBelowOne = 4,
};

// The table's message for a code; empty for None.
QString FatalErrorMessage(FatalCode code);

// A broken invariant inside the layers: an index outside an array, or memory that cannot be had.
// The layers never end the process; they throw this where it happens, and the program decides
// what it means. The window shows its fatal box and ends; quillfen-strip fails that picture;
// the server answers that request with an error and goes on.
class RoutineError : public std::exception {
public:
    explicit RoutineError(FatalCode code) : code_(code) {}
    // An index whose table words would misname what was wrong (a strip scale outside 1..3 is
    // tested as an index, and is still a scale): the code stays the index's, for the window's
    // box and exit, and the message is this one.
    RoutineError(FatalCode code, QString message) : code_(code), message_(std::move(message)) {}
    // Memory for `bytes` could not be had (0 when the size is not known).
    static RoutineError FailedAllocation(int64_t bytes);

    FatalCode Code() const { return code_; }
    int64_t Bytes() const { return bytes_; }
    // The message given, else the table's, or "分配 N 字节内存失败!" for a failed allocation.
    QString Message() const;
    const char* what() const noexcept override;

private:
    FatalCode code_ = FatalCode::None;
    int64_t bytes_ = 0;
    QString message_;
};

// Tests an index into a 1-based array of count elements: below 1 throws IndexBelowOne, above
// count IndexAboveBound.
inline void CheckArrayIndex(int64_t index, int64_t count) {
    if (index < 1)
        throw RoutineError(FatalCode::IndexBelowOne);
    if (index > count)
        throw RoutineError(FatalCode::IndexAboveBound);
}

// Runs allocate(), which asks for bytes. Qt's containers and the standard library throw
// std::bad_alloc when they cannot have them; that becomes a RoutineError that names the size.
template <typename Allocate> decltype(auto) AllocateOrThrow(int64_t bytes, Allocate&& allocate) {
    try {
        return std::forward<Allocate>(allocate)();
    } catch (const std::bad_alloc&) {
        throw RoutineError::FailedAllocation(bytes);
    }
}

} // namespace quillfen
