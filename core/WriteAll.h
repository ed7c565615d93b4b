#pragma once

#include <QByteArrayView>

namespace quillfen {

// Writes all of bytes to a descriptor (a file from its current offset, a pipe, a socket),
// however many calls that takes, and retries a call a signal cut short. 0 when every byte went
// out; else the error that stopped it, EIO for a write that made no progress and gave no reason
// (such a file must never count as written), EAGAIN for a non-blocking one that is full. On a
// socket, a reader that went away is EPIPE, never SIGPIPE, which would end the process. A file
// size limit is EFBIG only where the program ignores SIGXFSZ; else that signal ends it here.
int WriteAll(int fd, QByteArrayView bytes);

} // namespace quillfen
