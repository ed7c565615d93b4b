/*
 * Turns one job into a picture file in two steps: ResolveOutput finds the target, and
 * MakeStripFileAt draws the picture in memory and writes it there. MakeStripFile runs both for a
 * single call. Each returns false on failure, with the reason worded for the job's output name.
 */
#include "cli/StripJob.h"

#include <QFile>

#include "cli/StripMessages.h"
#include "export/PictureFile.h"
#include "export/RenderService.h"

namespace quillfen {

bool ResolveOutput(const StripJob& job, const OutputPlace& place, FileTarget* target,
                   QString* reason, WriteFailure* failure) {
    WriteFailure unused = WriteFailure::None;
    // Lets a caller pass no failure pointer; the result is also reset, so no earlier value
    // survives.
    WriteFailure& failed = failure ? *failure : unused;
    failed = WriteFailure::None;
    if (IsUnwrittenPictureType(job.output)) {
        failed = WriteFailure::Other;
        *reason = StripMessages::CannotWrite(job.output, UnwrittenPictureTypeReason(job.output));
        return false;
    }
    // A path, when given, decides where the file goes; the output name still serves the messages
    // and the picture's format.
    failed =
        job.path.isEmpty()
            ? ResolveFileTarget(job.output, target, place.root, place.scope, FolderCreation::Make)
            : ResolveFileTarget(job.path, target, place.root, place.scope, FolderCreation::Make);
    if (failed == WriteFailure::None)
        return true;
    *reason = StripMessages::CannotWrite(job.output, WriteFailureReason(failed));
    return false;
}

bool MakeStripFileAt(RenderService& service, const StripJob& job, const FileTarget& target,
                     QString* reason, Durability durability, const QByteArray& temporaryName) {
    ByteString bytes;
    // Nothing is written until the drawing has succeeded, so a failed one leaves the target alone.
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

bool MakeStripFile(RenderService& service, const StripJob& job, QString* reason,
                   Durability durability, const OutputPlace& place) {
    FileTarget target;
    // An output that cannot be resolved ends here, before any drawing.
    return ResolveOutput(job, place, &target, reason) &&
           MakeStripFileAt(service, job, target, reason, durability);
}

} // namespace quillfen
