#include "cli/StripJob.h"

#include "cli/StripMessages.h"
#include "export/RenderService.h"

namespace quillfen {

bool ResolveOutput(const StripJob& job, const OutputPlace& place, FileTarget* target,
                   QString* reason) {
    const WriteFailure failure = ResolveFileTarget(job.output, target, place.root, place.scope);
    if (failure == WriteFailure::None)
        return true;
    *reason = StripMessages::CannotWrite(job.output, WriteFailureReason(failure));
    return false;
}

bool MakeStripFile(RenderService& service, const StripJob& job, QString* reason,
                   Durability durability, const OutputPlace& place,
                   const QByteArray& temporaryName) {
    FileTarget target;
    if (!ResolveOutput(job, place, &target, reason))
        return false;
    ByteString bytes;
    if (!service.Render({job.engine, job.term, job.words, FormatForPath(job.output), job.scale},
                        &bytes, reason))
        return false;
    const WriteFailure failure = WriteFileBytesAt(target, bytes, durability, temporaryName);
    if (failure != WriteFailure::None) {
        *reason = StripMessages::CannotWrite(job.output, WriteFailureReason(failure));
        return false;
    }
    return true;
}

} // namespace quillfen
