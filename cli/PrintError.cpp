/*
 * Joins prefix, message and newline into one UTF-8 buffer for a single fwrite, then clears
 * stderr's error flag.
 */
#include "cli/PrintError.h"

#include <cstdio>

namespace quillfen {

void PrintError(const QString& message) {
    const QByteArray bytes = (QStringLiteral("quillfen-strip: ") + message + '\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    std::clearerr(stderr);
}

} // namespace quillfen
