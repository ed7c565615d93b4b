#include "cli/StripCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/ProgressBar.h"
#include "cli/StripJob.h"
#include "cli/StripMessages.h"

namespace quillfen {

namespace {

// All of the bytes to a file descriptor, or false with errno set.
bool WriteAll(int fd, const ByteString& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

void PrintError(const QString& message) {
    PrintLine(stderr, QStringLiteral("quillfen-strip: ") + message);
}

int DrawOneStrip(const StripOptions& options) {
    const EngineProfile* engine = FindEngine(options.engine);
    if (!engine) {
        PrintError(StripMessages::UnknownEngine(options.engine));
        return ExitUsage;
    }
    const StripJob job{0, engine, TextFromUnicode(options.term), TextFromUnicode(options.words),
                       options.output};
    StripPainter painter(PrimaryScreenSettings());
    if (options.output != QLatin1String("-")) {
        QString reason;
        if (painter.MakeFile(job, &reason))
            return ExitMade;
        PrintError(reason);
        return ExitSomeFailed;
    }
    const ByteString png = painter.FileBytes(job, PictureFormat::Png);
    if (png.isEmpty()) {
        PrintError(StripMessages::CannotEncode());
        return ExitSomeFailed;
    }
    if (!WriteAll(STDOUT_FILENO, png)) {
        PrintError(StripMessages::CannotWriteOutput(QString::fromLocal8Bit(std::strerror(errno))));
        return ExitSomeFailed;
    }
    return ExitMade;
}

} // namespace quillfen
