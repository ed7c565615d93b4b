#include "serve/AnswerBudget.h"

#include <algorithm>
#include <linux/sockios.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "serve/RequestTarget.h"
#include "strip/PanelSize.h"

namespace quillfen {

namespace {

// What counts as a burst worth a trim: this many connections or bytes above what is left.
constexpr int64_t kBurstConnections = 64;
constexpr int64_t kBurstBytes = int64_t(8) << 20;
// Free memory the heap may keep: above it, the heap is trimmed whatever else happens. Answers
// freed between the small allocations of connections that stay leave holes the heap cannot give
// back by itself.
constexpr size_t kFreeHeapKept = size_t(32) << 20;
// Buffers from this size on are mapped on their own (glibc's default moves the threshold up
// to the largest buffer freed, up to 32 MiB, which keeps every answer's buffer in the heap).
// Below it are the 1x picture's pixels (335 KB) and answers, drawn again and again at the same
// sizes, which the heap reuses as they are: no mapping per picture on the common path.
constexpr int kMapThreshold = 1 << 20;

} // namespace

void AnswerBudget::Hold(int64_t bytes) {
    held_ += bytes;
}

void AnswerBudget::Release(int64_t bytes) {
    held_ = std::max<int64_t>(0, held_ - bytes);
}

int64_t LargestAnswerBytes(const QByteArray& target) {
    const RequestTarget decoded = DecodeRequestTarget(target);
    if (decoded.kind != RequestTarget::Kind::Picture)
        return 0;
    const int64_t width = int64_t(kPanelSize.width()) * decoded.scale;
    const int64_t height = int64_t(kPanelSize.height()) * decoded.scale;
    // Rows of 24-bit pixels, each padded to four bytes, and room for the headers.
    return (width * 3 + 3) / 4 * 4 * height + 4096;
}

bool MemoryTrimmer::Due(int64_t connections, int64_t heldBytes) {
    peakConnections_ = std::max(peakConnections_, connections);
    peakHeld_ = std::max(peakHeld_, heldBytes);
    if (peakConnections_ - connections < kBurstConnections && peakHeld_ - heldBytes < kBurstBytes &&
        ::mallinfo2().fordblks <= kFreeHeapKept)
        return false;
    // A burst has gone down: trim, and measure the next one from here.
    peakConnections_ = connections;
    peakHeld_ = heldBytes;
    return true;
}

void KeepLargeBuffersOutOfTheHeap() {
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
}

void HandMemoryBack() {
    ::malloc_trim(0);
}

void CapSendBuffer(int socket, int bytes) {
    (void)::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int64_t UnsentBytes(int socket) {
    int bytes = 0;
    if (::ioctl(socket, SIOCOUTQ, &bytes) != 0)
        return 0;
    return bytes;
}

void DiscardUnsentOnClose(int socket) {
    const linger reset{1, 0};
    (void)::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

} // namespace quillfen
