/*
 * Carries a resolved output between two processes as one fixed-size packet, with the folder's
 * descriptor travelling beside the data. Both ends use the same raw record layout, which works
 * because a worker is a fork of the sending program. The receiver builds a target only once the
 * packet has passed its checks.
 */
#include "cli/TargetPassing.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen {

namespace {

struct TargetRecord {
    int64_t line;
    uint32_t replacesLink;
    uint32_t confined;
    char name[256]; // NAME_MAX + 1: one component, NUL-ended
};

} // namespace

// The kernel gives the receiver a descriptor of its own for the same folder, so the one in target
// stays open here and still belongs to it.
bool SendTarget(int socket, int64_t line, const FileTarget& target) {
    TargetRecord record{};
    record.line = line;
    record.replacesLink = target.ReplacesLink() ? 1 : 0;
    record.confined = target.Confined() ? 1 : 0;
    // A name of 255 bytes is the longest that fits: the record starts zeroed, and its last byte
    // must stay zero to end the string.
    if (target.Folder() < 0 || target.Name().size() >= qsizetype(sizeof record.name)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(record.name, target.Name().constData(), static_cast<size_t>(target.Name().size()));

    iovec part{&record, sizeof record};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = target.Folder();
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    for (;;) {
        // A full socket makes this fail at once instead of blocking the caller, and a closed peer
        // gives EPIPE instead of a SIGPIPE that would end the process.
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == ssize_t(sizeof record);
    }
}

bool ReceiveTarget(int socket, int64_t line, FileTarget* target) {
    TargetRecord record{};
    iovec part{&record, sizeof record};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    int fd = -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (got > 0 && header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int)))
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    if (got != ssize_t(sizeof record) || fd < 0 || record.line != line ||
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        // A descriptor that arrived with a rejected packet is already open in this process, and
        // nothing else would close it.
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    record.name[sizeof record.name - 1] = '\0';
    *target = FileTarget::Received(fd, QByteArray(record.name), record.replacesLink != 0,
                                   record.confined != 0);
    return true;
}

} // namespace quillfen
