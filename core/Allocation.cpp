/*
 * Puts the byte count into the message; ReportFatalError does not return.
 */
#include "core/Allocation.h"

#include "core/FatalError.h"

namespace quillfen {

void ReportFailedAllocation(int64_t bytes) {
    ReportFatalError(0, QStringLiteral("分配 %1 字节内存失败!").arg(qint64(bytes)));
}

} // namespace quillfen
