#include "cli/StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillfen {

namespace {

bool inputClosed = false;

} // namespace

void OccupyClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 0)
            inputClosed = true;
        // The lowest free number: this one, as the ones below are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

bool StandardInputWasClosed() {
    return inputClosed;
}

} // namespace quillfen
