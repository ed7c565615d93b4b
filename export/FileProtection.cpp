#include "export/FileProtection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace quillfen {

namespace {

// The old file, to read its attributes through. A file this user may not read (write-only to
// them) is still reached by its path under /proc/self/fd, through its folder's descriptor.
class Source {
public:
    Source(int folder, const QByteArray& name)
        : fd_(::openat(folder, name.constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0)
            path_ = "/proc/self/fd/" + QByteArray::number(folder) + '/' + name;
    }
    ~Source() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    ssize_t List(char* into, size_t size) const {
        return fd_ >= 0 ? ::flistxattr(fd_, into, size)
                        : ::llistxattr(path_.constData(), into, size);
    }
    ssize_t Get(const char* name, void* into, size_t size) const {
        return fd_ >= 0 ? ::fgetxattr(fd_, name, into, size)
                        : ::lgetxattr(path_.constData(), name, into, size);
    }

private:
    int fd_;
    QByteArray path_;
};

bool Unsupported(int error) {
    return error == ENOTSUP || error == ENOSYS;
}

// Sizes change between the question and the read when someone sets an attribute meanwhile:
// ask again a few times.
template <typename Call> ssize_t ReadGrowing(std::vector<char>* buffer, Call call) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size <= 0)
            return size;
        buffer->resize(static_cast<size_t>(size));
        const ssize_t got = call(buffer->data(), buffer->size());
        if (got >= 0 || errno != ERANGE)
            return got;
    }
    errno = ERANGE;
    return -1;
}

bool Copied(const QByteArray& name) {
    return name == "system.posix_acl_access" || name.startsWith("user.");
}

} // namespace

int CopyFileProtection(int folder, const QByteArray& name, int fd) {
    const Source source(folder, name);
    std::vector<char> names;
    const ssize_t listed =
        ReadGrowing(&names, [&](char* into, size_t size) { return source.List(into, size); });
    if (listed < 0)
        return Unsupported(errno) ? 0 : errno;
    std::vector<char> value;
    bool hadAcl = false;
    for (ssize_t at = 0; at < listed;) {
        const QByteArray attribute(names.data() + at);
        at += attribute.size() + 1;
        if (!Copied(attribute))
            continue;
        hadAcl = hadAcl || attribute == "system.posix_acl_access";
        const ssize_t size = ReadGrowing(&value, [&](char* into, size_t room) {
            return source.Get(attribute.constData(), into, room);
        });
        if (size < 0) {
            if (errno == ENODATA) // removed meanwhile: nothing to keep
                continue;
            return errno;
        }
        if (::fsetxattr(fd, attribute.constData(), value.data(), static_cast<size_t>(size), 0) != 0)
            return errno;
    }
    // The new file took the folder's default ACL when it was made; the old file had none of its
    // own, so neither does its replacement: no entry the old file did not grant.
    if (!hadAcl && ::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA &&
        !Unsupported(errno))
        return errno;
    return 0;
}

} // namespace quillfen
