#include "cli/StripJob.h"

#include "cli/StripMessages.h"
#include "export/RenderService.h"

namespace quillfen {

bool MakeStripFile(RenderService& service, const StripJob& job, QString* reason,
                   Durability durability) {
    ByteString bytes;
    if (!service.Render({job.engine, job.term, job.words, FormatForPath(job.output)}, &bytes,
                        reason))
        return false;
    QString why;
    if (!WriteBytesToFile(job.output, bytes, &why, durability)) {
        *reason = StripMessages::CannotWrite(job.output, why);
        return false;
    }
    return true;
}

} // namespace quillfen
