#include "cli/StripCommand.h"

#include <cstring>
#include <unistd.h>

#include "cli/PrintError.h"
#include "cli/StripJob.h"
#include "cli/StripMessages.h"
#include "core/WriteAll.h"
#include "export/PictureFile.h"
#include "export/RenderService.h"

namespace quillfen {

int DrawOneStrip(const StripOptions& options) {
    // PNG bytes on a terminal are noise that can leave it in a strange state: "-o -" is for a
    // pipe or a file that standard output was sent to, as a usage error says otherwise.
    if (options.output == QLatin1String("-") && ::isatty(STDOUT_FILENO)) {
        PrintError(StripMessages::OutputIsTerminal());
        return ExitUsage;
    }
    const EngineProfile* engine = FindEngine(options.engine);
    if (!engine) {
        PrintError(StripMessages::UnknownEngine(options.engine));
        return ExitUsage;
    }
    const StripJob job{0,
                       engine,
                       TextFromUnicode(options.term),
                       TextFromUnicode(options.words),
                       options.output,
                       options.scale,
                       options.outputPath};
    RenderService service(PrimaryScreenSettings());
    QString reason;
    if (options.output != QLatin1String("-")) {
        if (MakeStripFile(service, job, &reason))
            return ExitMade;
        PrintError(reason);
        return ExitSomeFailed;
    }
    ByteString png;
    if (!service.Render({engine, job.term, job.words, DefaultFormat(), job.scale}, &png, &reason)) {
        PrintError(reason);
        return ExitSomeFailed;
    }
    if (const int error = WriteAll(STDOUT_FILENO, png); error != 0) {
        PrintError(StripMessages::CannotWriteOutput(QString::fromLocal8Bit(std::strerror(error))));
        return ExitSomeFailed;
    }
    return ExitMade;
}

} // namespace quillfen
