/*
 * Loops over write, which may take only part of the bytes, until none remain.
 */
#include "cli/WriteAllTo.h"

#include <cerrno>
#include <unistd.h>

namespace quillfen {

bool WriteAllTo(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        // A signal came before any byte went out, so the same range is retried.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace quillfen
