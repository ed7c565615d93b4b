#include "core/Allocation.h"

#include "core/FatalError.h"

namespace quillfen {

QString FailedAllocationMessage(int64_t bytes) {
    return QStringLiteral("分配 %1 字节内存失败!").arg(qint64(bytes));
}

void ReportFailedAllocation(int64_t bytes) {
    ReportFatalError(0, FailedAllocationMessage(bytes));
}

} // namespace quillfen
