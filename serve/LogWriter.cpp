#include "serve/LogWriter.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serve/Metrics.h"
#include "serve/ServeMessages.h"

namespace quillfen {

namespace {

// With its newline, a line fits one atomic write to a pipe.
constexpr qsizetype kLongestLine = PIPE_BUF - 1;

int logFd = STDERR_FILENO;
bool logIsSocket = false;
uint64_t droppedHere = 0; // this process's lines lost since the last one that went out
Metrics* sharedCount = nullptr;

// The line cut to kLongestLine bytes, not inside a UTF-8 sequence, with its newline.
QByteArray Framed(const QByteArray& line) {
    if (line.size() <= kLongestLine)
        return line + '\n';
    qsizetype cut = kLongestLine - 3;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80)
        --cut;
    return line.left(cut) + "...\n";
}

// One write that does not wait; whether all of it went out. A pipe takes a write of at most
// PIPE_BUF whole or not at all; a socket may take part of one, and then the line is cut short
// and counted as lost: waiting for the rest could stop the service.
bool WriteNow(const QByteArray& bytes) {
    for (;;) {
        const ssize_t wrote = logIsSocket ? ::send(logFd, bytes.constData(), size_t(bytes.size()),
                                                   MSG_DONTWAIT | MSG_NOSIGNAL)
                                          : ::write(logFd, bytes.constData(), size_t(bytes.size()));
        if (wrote < 0 && errno == EINTR)
            continue;
        return wrote == bytes.size();
    }
}

void CountDrop() {
    ++droppedHere;
    if (sharedCount)
        sharedCount->CountLogLineDropped();
}

} // namespace

void OpenLog() {
    struct stat status {};
    if (::fstat(STDERR_FILENO, &status) != 0)
        return;
    if (S_ISSOCK(status.st_mode)) {
        logIsSocket = true;
        return;
    }
    if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode))
        return; // a file: a write does not wait for a reader
    const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        logFd = fd;
        return;
    }
    // No /proc: then the flag goes on standard error itself.
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
}

void CountLogDropsIn(Metrics* metrics) {
    sharedCount = metrics;
}

bool WriteLogLine(const QByteArray& line) {
    const QByteArray framed = Framed(line);
    if (droppedHere > 0) {
        const QByteArray note = Framed(
            (QStringLiteral("quillfen-serve: ") + ServeMessages::LogLinesDropped(droppedHere))
                .toUtf8());
        if (note.size() + framed.size() <= PIPE_BUF) {
            if (!WriteNow(note + framed)) {
                CountDrop();
                return false;
            }
            droppedHere = 0;
            return true;
        }
        if (!WriteNow(note)) {
            CountDrop();
            return false;
        }
        droppedHere = 0;
    }
    if (!WriteNow(framed)) {
        CountDrop();
        return false;
    }
    return true;
}

} // namespace quillfen
