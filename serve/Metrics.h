#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>

namespace quillfen {

// The counters behind /metrics, shared by the parent and every worker: one block of lock-free
// atomics in memory mapped before the workers are forked, so that any worker answers for all.
// Requests in flight are kept per worker slot, so that a worker that dies takes its own count
// with it when the parent clears its slot.
class Metrics {
public:
    static constexpr int kWorkerSlots = 512;

    // A block shared with the processes forked after this call; null when it cannot be mapped.
    static Metrics* CreateShared();
    // A block of this process alone (tests).
    Metrics();

    void CountAnswer(int status);
    void ObserveRender(int64_t microseconds);
    void EnterRequest(int slot);
    void LeaveRequest(int slot);
    void ClearSlot(int slot);
    void CountRestart();

    // Why a request was refused before it was answered: the worker's connections at their
    // limit, the client's, the client's request rate, the worker's answer budget.
    enum class Refusal { Connections, ClientConnections, RateLimit, AnswerBudget };
    void CountRefusal(Refusal reason);
    uint64_t Refusals(Refusal reason) const;

    // Open connections per worker slot, so that a worker can leave a new connection to one
    // that has fewer: the kernel hands a shared socket's connections to whichever worker asks
    // first, and an idle worker always asks first.
    void SetConnections(int slot, int count);
    // The fewest connections among the first `workers` slots, of the workers that beat their
    // heartbeat lately: one that is stopped, hung or busy with a long picture takes no
    // connection now, so nobody waits for it. INT32_MAX when none beat lately.
    int FewestConnections(int workers) const;

    // Heartbeats: a worker beats every kBeatEveryMs while its loop runs; the time is
    // CLOCK_MONOTONIC in milliseconds, the same clock in every process. 0: no worker there.
    static constexpr int64_t kBeatEveryMs = 100;
    static constexpr int64_t kBeatFreshMs = 3 * kBeatEveryMs;
    static int64_t MonotonicMs();
    void Beat(int slot, int64_t nowMs);
    int64_t LastBeat(int slot) const;
    void CountHang(); // a worker killed for want of a heartbeat
    uint64_t Hangs() const;

    // Log lines that could not be written, in every process (see LogWriter).
    void CountLogLineDropped();
    uint64_t LogLinesDropped() const;

    uint64_t Answers(int status) const;
    uint64_t Restarts() const;
    int64_t InFlight() const;

    // Prometheus text format, version 0.0.4.
    QByteArray Exposition() const;

    // The statuses counted one by one; any other is counted as "other".
    static constexpr int kStatuses[] = {200, 304, 400, 404, 405, 413, 414, 429, 431, 500, 503};
    // The render-time histogram's upper bounds, in microseconds.
    static constexpr int64_t kBucketsMicros[] = {250, 500, 1000, 2000, 5000, 10000, 50000, 250000};

private:
    using Count = std::atomic<uint64_t>;
    static_assert(Count::is_always_lock_free, "the counters are shared between processes");
    static constexpr int kStatusCount = sizeof kStatuses / sizeof kStatuses[0];
    static constexpr int kBucketCount = sizeof kBucketsMicros / sizeof kBucketsMicros[0];

    Count answers_[kStatusCount + 1] = {};
    Count buckets_[kBucketCount + 1] = {}; // not cumulative; the last is over every bound
    Count renderMicros_{0};
    Count restarts_{0};
    Count hangs_{0};
    Count logLinesDropped_{0};
    std::atomic<int64_t> beats_[kWorkerSlots] = {};
    Count refusals_[4] = {};
    std::atomic<int64_t> inFlight_[kWorkerSlots] = {};
    std::atomic<int32_t> connections_[kWorkerSlots] = {};
};

} // namespace quillfen
