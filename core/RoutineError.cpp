/*
 * Supplies the texts for errors that are thrown rather than fatal at once, and the table of index
 * messages. Code None stands for a failed allocation, whose text is built from the stored byte
 * count.
 */
#include "core/RoutineError.h"

namespace quillfen {

QString FatalErrorMessage(FatalCode code) {
    switch (code) {
    case FatalCode::IndexAboveBound:
        return QStringLiteral("数组成员引用下标超出定义范围");
    case FatalCode::IndexBelowOne:
        return QStringLiteral("数组成员引用下标必须大于等于1");
    case FatalCode::None:
        break;
    }
    return {};
}

RoutineError RoutineError::FailedAllocation(int64_t bytes) {
    RoutineError error(FatalCode::None);
    error.bytes_ = bytes;
    return error;
}

// A message of the error's own wins over both the allocation text and the table.
QString RoutineError::Message() const {
    if (!message_.isEmpty())
        return message_;
    if (code_ == FatalCode::None)
        return QStringLiteral("分配 %1 字节内存失败!").arg(qint64(bytes_));
    return FatalErrorMessage(code_);
}

const char* RoutineError::what() const noexcept {
    return code_ == FatalCode::None ? "allocation failed" : "array index out of bounds";
}

} // namespace quillfen
