/*
 * Queues chunks of output and writes as much as each stream takes. The constructor picks a way of
 * writing for each descriptor; Record, Message and Bar then append through Add, which pumps the
 * queue at once. What is left goes out in later rounds of Watch, the caller's poll, and Handle. A
 * stream that fails is marked dead for good, and its records are counted as lost. A queue's byte
 * count is kept equal to its chunks' sizes less the part of the first one already sent.
 */
#include "cli/ReportStreams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen {

namespace {

// One write at most this long while whole chunks fit: a pipe takes it all or nothing.
constexpr qsizetype kAtomicBytes = PIPE_BUF;

} // namespace

ReportStreams::ReportStreams(int outFd, int errFd) {
    struct stat info[2]{};
    const int fds[2] = {outFd, errFd};
    for (int i = 0; i < 2; ++i) {
        Stream& stream = streams_[i];
        stream.fd = fds[i];
        if (::fstat(fds[i], &info[i]) != 0) {
            stream.way = Way::Dead;
            continue;
        }
        const mode_t type = info[i].st_mode & S_IFMT;
        const bool terminal = ::isatty(fds[i]) == 1;
        if (type == S_IFREG || type == S_IFBLK || (type == S_IFCHR && !terminal)) {
            stream.way = Way::AtOnce;
        } else if (type == S_IFSOCK) {
            stream.way = Way::Socket;
        } else {
            // A description of our own: O_NONBLOCK on the shared one would reach the shell and
            // every other program writing to this terminal or pipe.
            const QByteArray path = "/proc/self/fd/" + QByteArray::number(fds[i]);
            const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            struct stat ownInfo {};
            // The reopened descriptor is used only if it leads to the same file or device as the
            // one given; otherwise output could land elsewhere.
            if (own >= 0 && ::fstat(own, &ownInfo) == 0 && ownInfo.st_dev == info[i].st_dev &&
                ownInfo.st_ino == info[i].st_ino && ownInfo.st_rdev == info[i].st_rdev) {
                stream.fd = own;
                stream.own = true;
                stream.way = Way::NonBlocking;
            } else {
                if (own >= 0)
                    ::close(own);
                stream.way = Way::AfterPoll;
            }
        }
        if (i == 1)
            errTerminal_ = terminal;
    }
    // Two terminals are the same when their device numbers match; from then on QueueOf sends both
    // streams' chunks to one queue.
    sameTerminal_ = errTerminal_ && ::isatty(outFd) == 1 && info[0].st_rdev == info[1].st_rdev;
}

// Closes only the descriptors opened here; those passed in stay open for their owner.
ReportStreams::~ReportStreams() {
    for (const Stream& stream : streams_)
        if (stream.own)
            ::close(stream.fd);
}

void ReportStreams::Record(const QByteArray& line) {
    Add({line, Kind::Record, 0});
}

void ReportStreams::Message(const QByteArray& bytes) {
    Add({bytes, Kind::Message, 1});
}

void ReportStreams::Bar(const QByteArray& bytes) {
    Queue& queue = QueueOf(1);
    // Only the last chunk may be replaced, and not once part of it is out, or the terminal would
    // get the start of one bar and the end of another. The sent count belongs to the first chunk,
    // so with more than one queued the last is untouched.
    if (!queue.chunks.empty() && queue.chunks.back().kind == Kind::Bar &&
        (queue.chunks.size() > 1 || queue.sent == 0)) {
        queue.bytes += bytes.size() - queue.chunks.back().bytes.size();
        queue.chunks.back().bytes = bytes;
        return;
    }
    Add({bytes, Kind::Bar, 1});
}

qsizetype ReportStreams::Queued() const {
    return queues_[0].bytes + queues_[1].bytes;
}

void ReportStreams::Add(Chunk chunk) {
    if (chunk.bytes.isEmpty())
        return;
    // Dropped before it is queued, so a dead stream adds nothing to the bytes waiting.
    if (streams_[chunk.target].way == Way::Dead) {
        if (chunk.kind == Kind::Record)
            ++lost_;
        return;
    }
    Queue& queue = QueueOf(chunk.target);
    queue.bytes += chunk.bytes.size();
    queue.chunks.push_back(std::move(chunk));
    Pump(queue);
}

void ReportStreams::Watch(std::vector<pollfd>* fds) const {
    for (const Queue& queue : queues_) {
        if (queue.chunks.empty())
            continue;
        const Stream& stream = streams_[queue.chunks.front().target];
        // Regular files are left out, as poll reports them writable at any time.
        if (stream.way != Way::Dead && stream.way != Way::AtOnce)
            fds->push_back({stream.fd, POLLOUT, 0});
    }
}

void ReportStreams::Handle() {
    for (Queue& queue : queues_)
        Pump(queue);
}

void ReportStreams::Pump(Queue& queue) {
    QByteArray gathered;
    while (!queue.chunks.empty()) {
        const Chunk& front = queue.chunks.front();
        Stream& stream = streams_[front.target];
        if (stream.way == Way::Dead) {
            if (front.kind == Kind::Record)
                ++lost_;
            // Only the unsent rest still counts: a chunk of 100 bytes with 30 sent takes off 70.
            // In a shared queue the other stream's chunks stay and are still written.
            queue.bytes -= front.bytes.size() - queue.sent;
            queue.sent = 0;
            queue.chunks.pop_front();
            continue;
        }
        // Whole chunks for one stream, as many as fit in one atomic write; else the rest of one.
        const char* data = front.bytes.constData() + queue.sent;
        qsizetype size = front.bytes.size() - queue.sent;
        // Gathering starts only at a chunk's beginning and stops at the first chunk for the other
        // stream, which keeps the order. With a PIPE_BUF of 4096, three records of 1500 bytes go
        // as one write of 3000 and one of 1500.
        if (queue.sent == 0 && size < kAtomicBytes && queue.chunks.size() > 1) {
            gathered.clear();
            for (const Chunk& chunk : queue.chunks) {
                if (chunk.target != front.target ||
                    gathered.size() + chunk.bytes.size() > kAtomicBytes)
                    break;
                gathered += chunk.bytes;
            }
            data = gathered.constData();
            size = gathered.size();
        }
        if (stream.way == Way::AfterPoll) {
            pollfd room{stream.fd, POLLOUT, 0};
            // A zero timeout only asks; with no answer the chunks stay queued for the next Handle.
            if (::poll(&room, 1, 0) != 1)
                return;
            if (room.revents & (POLLERR | POLLNVAL)) {
                stream.way = Way::Dead;
                continue;
            }
            if (!(room.revents & POLLOUT))
                return;
            size = std::min(size, kAtomicBytes);
        }
        const ssize_t written =
            stream.way == Way::Socket
                ? ::send(stream.fd, data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL)
                : ::write(stream.fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // full: poll says when it has room
        if (written <= 0) {
            // The reader went away (EPIPE), the terminal hung up (EIO), the disk is full: this
            // stream takes nothing more, and its records are lost.
            stream.way = Way::Dead;
            continue;
        }
        // Past the chunks that went out whole, into the one cut short.
        qsizetype left = written;
        // With chunks of 100 and 200 bytes and 150 written, the first is removed and sent becomes
        // 50 in the second, so the next write goes on from there.
        while (left > 0) {
            Chunk& chunk = queue.chunks.front();
            const qsizetype rest = chunk.bytes.size() - queue.sent;
            if (left < rest) {
                queue.sent += left;
                queue.bytes -= left;
                break;
            }
            left -= rest;
            queue.bytes -= rest;
            queue.sent = 0;
            queue.chunks.pop_front();
        }
    }
}

// A record partly written counts as lost too, since its end will not follow.
void ReportStreams::Drop(Queue& queue) {
    for (const Chunk& chunk : queue.chunks)
        if (chunk.kind == Kind::Record)
            ++lost_;
    queue.chunks.clear();
    queue.sent = 0;
    queue.bytes = 0;
}

void ReportStreams::Abandon() {
    for (Queue& queue : queues_)
        Drop(queue);
}

} // namespace quillfen
