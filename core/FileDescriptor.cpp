#include "core/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace quillfen {

void FileDescriptor::Reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int FileDescriptor::Close() {
    if (fd_ < 0)
        return 0;
    // Linux frees the descriptor even when close fails: it is never closed twice.
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

} // namespace quillfen
