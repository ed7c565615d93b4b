/*
 * Loops until the whole range is out, trying send first and moving to write for good once the
 * descriptor proves not to be a socket.
 */
#include "core/WriteAll.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen {

int WriteAll(int fd, QByteArrayView bytes) {
    bool socket = true; // until the descriptor says otherwise: send is the only way to MSG_NOSIGNAL
    qsizetype done = 0;
    while (done < bytes.size()) {
        const char* at = bytes.data() + done;
        const auto size = static_cast<size_t>(bytes.size() - done);
        ssize_t count = socket ? ::send(fd, at, size, MSG_NOSIGNAL) : ::write(fd, at, size);
        if (count < 0 && socket && errno == ENOTSOCK) {
            // Nothing went out, so done stays put and the same bytes are retried through write.
            socket = false;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return EIO;
        done += count;
    }
    return 0;
}

} // namespace quillfen
