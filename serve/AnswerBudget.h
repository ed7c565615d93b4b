#pragma once

#include <QByteArray>
#include <cstdint>

namespace quillfen {

// What a worker's answers hold in memory while slow readers take them: ours (the answers not
// yet handed to the kernel) and the kernel's (its send buffers).
//
// The budget is the bytes of answers a worker holds; an answer that would take it past its
// limit is refused (503), unless the worker holds nothing, so that no answer is too large to
// be sent at all.
class AnswerBudget {
public:
    explicit AnswerBudget(int64_t limitBytes) : limit_(limitBytes) {}

    bool Full() const { return held_ >= limit_; }
    bool Fits(int64_t bytes) const { return held_ == 0 || held_ + bytes <= limit_; }
    void Hold(int64_t bytes);
    void Release(int64_t bytes);
    int64_t Held() const { return held_; }

private:
    const int64_t limit_;
    int64_t held_ = 0;
};

// The most bytes a request's body of an answer may take, known before it is made: a picture's
// pixels at its scale, uncompressed (a BMP's size; PNG and JPEG are smaller, all but headers),
// and 0 for what is small anyway (the page, the error pictures at 1x, texts). A request that
// cannot fit is refused before anything is drawn for it.
int64_t LargestAnswerBytes(const QByteArray& target);

// When to hand memory back to the system: after a burst (many connections or many bytes held)
// has passed, or when the heap holds much free memory. Called about once a second with what
// the worker has now.
class MemoryTrimmer {
public:
    // True when the burst since the last trim is over; HandMemoryBack() is then due.
    bool Due(int64_t connections, int64_t heldBytes);

private:
    int64_t peakConnections_ = 0;
    int64_t peakHeld_ = 0;
};

// Large buffers (a 3x BMP is 2.26 MB) each get pages of their own, given back when freed,
// instead of a place in the heap that stays the process's after the burst. Called once in a
// worker before it serves.
void KeepLargeBuffersOutOfTheHeap();
// Gives the heap's free pages back to the system.
void HandMemoryBack();

// A socket's send buffer, set to `bytes` (the kernel then keeps about twice that): for an
// answer larger than it, so that a reader that does not read pins no more of the kernel's
// memory than that.
void CapSendBuffer(int socket, int bytes);
// The bytes of the socket's answers the peer has not acknowledged yet.
int64_t UnsentBytes(int socket);
// Makes the socket's close discard what is unsent and reset the connection, so that the
// kernel keeps nothing of a reader past its deadline.
void DiscardUnsentOnClose(int socket);

} // namespace quillfen
