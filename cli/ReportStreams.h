#pragma once

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <poll.h>
#include <vector>

namespace quillfen {

// A batch's standard output (the --json records) and standard error (messages, the bar, the
// summary), written without ever blocking the batch: a reader that stops reading must not keep a
// stop signal from stopping it, nor the other stream from being written. What a stream cannot
// take yet waits here, in order, and goes out as poll says it may.
//
// Each stream gets a description of its own, opened non-blocking through /proc/self/fd (a pipe, a
// FIFO or a terminal), so that O_NONBLOCK never reaches the shell's copy; a socket is sent to with
// MSG_DONTWAIT; a regular file or a device such as /dev/null is written at once, as it never waits
// for a reader. Where none of those works (a pipe of another user's), a write follows a poll that
// said the stream has room, and is no bigger than PIPE_BUF, which a pipe then takes whole.
//
// Records are written whole where the stream allows it: several go in one write of at most
// PIPE_BUF bytes, which a pipe takes all or not at all, so a reader never sees half of one unless
// one record alone is longer. When both streams are the same terminal, all of it goes in one
// order, so that a record never lands in the middle of the bar's line. The process ignores
// SIGPIPE (the batch does), so that a reader gone is a failed write.
class ReportStreams {
public:
    ReportStreams(int outFd = 1, int errFd = 2);
    ~ReportStreams();
    ReportStreams(const ReportStreams&) = delete;
    ReportStreams& operator=(const ReportStreams&) = delete;

    void Record(const QByteArray& line);   // one --json record for standard output, its '\n' too
    void Message(const QByteArray& bytes); // text for standard error
    // A drawing of the progress bar for standard error: it replaces one not begun yet, so that a
    // slow terminal gets the latest bar instead of a backlog of them.
    void Bar(const QByteArray& bytes);

    bool ErrorIsTerminal() const { return errTerminal_; }
    bool SameTerminal() const { return sameTerminal_; }
    // The bytes waiting: a batch stops taking lines while too many wait.
    qsizetype Queued() const;
    bool Empty() const { return Queued() == 0; }

    // Appends what to wait on (room in a stream that has bytes waiting); then Handle writes what
    // the streams take now.
    void Watch(std::vector<pollfd>* fds) const;
    void Handle();

    // Gives up what still waits: its records count as lost.
    void Abandon();
    // Records that will never be read in full: given up, or refused by a stream that failed
    // (its reader went away).
    int64_t LostRecords() const { return lost_; }

private:
    enum class Kind { Record, Message, Bar };
    enum class Way {
        NonBlocking, // a description of our own, O_NONBLOCK
        Socket,      // MSG_DONTWAIT
        AtOnce,      // a file: written when given
        AfterPoll,   // a poll for room, then at most PIPE_BUF
        Dead,        // failed: what comes is dropped
    };
    struct Chunk {
        QByteArray bytes;
        Kind kind;
        int target; // index into streams_
    };
    struct Stream {
        int fd = -1;
        bool own = false;
        Way way = Way::AtOnce;
    };
    struct Queue {
        std::deque<Chunk> chunks;
        qsizetype sent = 0; // bytes of the first chunk already written
        qsizetype bytes = 0;
    };

    void Add(Chunk chunk);
    void Pump(Queue& queue);
    void Drop(Queue& queue);
    Queue& QueueOf(int target) { return queues_[sameTerminal_ ? 1 : target]; }

    Stream streams_[2]; // 0: standard output, 1: standard error
    Queue queues_[2];   // one each; both in queues_[1] for one terminal
    bool errTerminal_ = false;
    bool sameTerminal_ = false;
    int64_t lost_ = 0;
};

} // namespace quillfen
