#include "cli/StripCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/StripJob.h"
#include "cli/StripMessages.h"
#include "cli/WriteAllTo.h"
#include "export/PictureFile.h"
#include "export/RenderService.h"

namespace quillfen {

void PrintError(const QString& message) {
    // A stream that cannot take it (a reader that went away) loses the line; the caller goes on.
    const QByteArray bytes = (QStringLiteral("quillfen-strip: ") + message + '\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    std::clearerr(stderr);
}

int DrawOneStrip(const StripOptions& options) {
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
    if (!WriteAllTo(STDOUT_FILENO, png)) {
        PrintError(StripMessages::CannotWriteOutput(QString::fromLocal8Bit(std::strerror(errno))));
        return ExitSomeFailed;
    }
    return ExitMade;
}

} // namespace quillfen
