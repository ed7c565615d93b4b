/*
 * Keeps the service's counters in one block of memory shared between processes and renders them as
 * Prometheus text. Totals are common to all writers, while requests in flight, connections and
 * heartbeats are kept per worker slot, so that one worker's share can be cleared alone. Updates
 * are relaxed atomics: no increment is lost and no lock is taken, but values read together are not
 * a snapshot of one moment.
 */
#include "serve/Metrics.h"

#include <algorithm>
#include <climits>
#include <new>
#include <sys/mman.h>
#include <time.h>

namespace quillfen {

Metrics::Metrics() = default;

// Must run before the workers are forked: an anonymous shared mapping has no name, so a process
// can reach it only by inheriting it. Returns null when the mapping fails.
Metrics* Metrics::CreateShared() {
    void* block =
        ::mmap(nullptr, sizeof(Metrics), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Lives as long as the processes: never unmapped.
    return new (block) Metrics();
}

void Metrics::CountAnswer(int status) {
    int i = 0;
    while (i < kStatusCount && kStatuses[i] != status)
        ++i;
    // A status not in kStatuses leaves i at kStatusCount, the extra last element, which Exposition
    // prints as "other".
    answers_[i].fetch_add(1, std::memory_order_relaxed);
}

void Metrics::ObserveRender(int64_t microseconds) {
    int i = 0;
    // The bounds are inclusive, as the "le" label requires: a time equal to kBucketsMicros[i]
    // stops at i. One above every bound goes to the extra last bucket.
    while (i < kBucketCount && microseconds > kBucketsMicros[i])
        ++i;
    buckets_[i].fetch_add(1, std::memory_order_relaxed);
    // A negative time is added as 0, because converted to unsigned it would become a huge number
    // and ruin the sum.
    renderMicros_.fetch_add(static_cast<uint64_t>(std::max<int64_t>(microseconds, 0)),
                            std::memory_order_relaxed);
}

void Metrics::EnterRequest(int slot) {
    if (slot >= 0 && slot < kWorkerSlots)
        inFlight_[slot].fetch_add(1, std::memory_order_relaxed);
}

// Each call has to match one EnterRequest on the same slot, or the gauge stays off until
// ClearSlot.
void Metrics::LeaveRequest(int slot) {
    if (slot >= 0 && slot < kWorkerSlots)
        inFlight_[slot].fetch_sub(1, std::memory_order_relaxed);
}

// Resets the gauges of one slot. A worker that ends in the middle of a request never reaches
// LeaveRequest, and its count would otherwise stay in InFlight. The running totals are left alone,
// since a Prometheus counter must not go down.
void Metrics::ClearSlot(int slot) {
    if (slot >= 0 && slot < kWorkerSlots) {
        inFlight_[slot].store(0, std::memory_order_relaxed);
        connections_[slot].store(0, std::memory_order_relaxed);
        beats_[slot].store(0, std::memory_order_relaxed);
    }
}

void Metrics::SetConnections(int slot, int count) {
    if (slot >= 0 && slot < kWorkerSlots)
        connections_[slot].store(count, std::memory_order_relaxed);
}

// Slots without a recent beat are passed over, so the stale count of a stuck worker does not win.
// With counts 5, 2 and 7 and the second slot's beat too old, the result is 5; with no fresh slot
// it is INT32_MAX.
int Metrics::FewestConnections(int workers) const {
    const int64_t now = MonotonicMs();
    int fewest = INT32_MAX;
    for (int slot = 0; slot < std::min(workers, kWorkerSlots); ++slot)
        if (now - beats_[slot].load(std::memory_order_relaxed) <= kBeatFreshMs)
            fewest = std::min(fewest, connections_[slot].load(std::memory_order_relaxed));
    return fewest;
}

// The monotonic clock is not moved by changes to the time of day and is common to the processes of
// one machine, so a beat stored by one can be compared in another.
int64_t Metrics::MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Metrics::Beat(int slot, int64_t nowMs) {
    if (slot >= 0 && slot < kWorkerSlots)
        beats_[slot].store(nowMs, std::memory_order_relaxed);
}

int64_t Metrics::LastBeat(int slot) const {
    if (slot >= 0 && slot < kWorkerSlots)
        return beats_[slot].load(std::memory_order_relaxed);
    // The same value as a slot just cleared, so 0 does not tell the two cases apart.
    return 0;
}

void Metrics::CountHang() {
    hangs_.fetch_add(1, std::memory_order_relaxed);
}

uint64_t Metrics::Hangs() const {
    return hangs_.load(std::memory_order_relaxed);
}

void Metrics::CountLogLineDropped() {
    logLinesDropped_.fetch_add(1, std::memory_order_relaxed);
}

uint64_t Metrics::LogLinesDropped() const {
    return logLinesDropped_.load(std::memory_order_relaxed);
}

void Metrics::CountRefusal(Refusal reason) {
    // The enum's value is the index, unchecked; it has to agree with the order of the names in
    // Exposition.
    refusals_[int(reason)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t Metrics::Refusals(Refusal reason) const {
    return refusals_[int(reason)].load(std::memory_order_relaxed);
}

void Metrics::CountRestart() {
    restarts_.fetch_add(1, std::memory_order_relaxed);
}

// For a status not in kStatuses this is the count of all such statuses together.
uint64_t Metrics::Answers(int status) const {
    int i = 0;
    while (i < kStatusCount && kStatuses[i] != status)
        ++i;
    return answers_[i].load(std::memory_order_relaxed);
}

uint64_t Metrics::Restarts() const {
    return restarts_.load(std::memory_order_relaxed);
}

int64_t Metrics::InFlight() const {
    int64_t sum = 0;
    for (const auto& slot : inFlight_)
        sum += slot.load(std::memory_order_relaxed);
    return sum;
}

QByteArray Metrics::Exposition() const {
    QByteArray text;
    text += "# HELP quillfen_requests_total 已回应的请求数，按状态码分\n"
            "# TYPE quillfen_requests_total counter\n";
    // Runs one past the table to take in the "other" element.
    for (int i = 0; i <= kStatusCount; ++i) {
        const QByteArray status =
            i < kStatusCount ? QByteArray::number(kStatuses[i]) : QByteArray("other");
        text += "quillfen_requests_total{status=\"" + status + "\"} " +
                QByteArray::number(answers_[i].load(std::memory_order_relaxed)) + '\n';
    }

    text += "# HELP quillfen_render_seconds 生成一张图片（绘制并编码）所用的时间\n"
            "# TYPE quillfen_render_seconds histogram\n";
    // ObserveRender adds to a single bucket, but the format wants each one to include those below
    // it: stored counts of 3, 2 and 1 are printed as 3, 5 and 6.
    uint64_t cumulative = 0;
    for (int i = 0; i <= kBucketCount; ++i) {
        cumulative += buckets_[i].load(std::memory_order_relaxed);
        const QByteArray bound = i < kBucketCount
                                     ? QByteArray::number(double(kBucketsMicros[i]) / 1e6, 'g', 6)
                                     : QByteArray("+Inf");
        text += "quillfen_render_seconds_bucket{le=\"" + bound + "\"} " +
                QByteArray::number(cumulative) + '\n';
    }
    text +=
        "quillfen_render_seconds_sum " +
        QByteArray::number(double(renderMicros_.load(std::memory_order_relaxed)) / 1e6, 'f', 6) +
        '\n';
    // Uses the sum already built rather than reading again, so the count equals the +Inf bucket
    // even if a render finishes meanwhile.
    text += "quillfen_render_seconds_count " + QByteArray::number(cumulative) + '\n';

    text += "# HELP quillfen_requests_in_flight 正在处理的请求数\n"
            "# TYPE quillfen_requests_in_flight gauge\n"
            "quillfen_requests_in_flight " +
            QByteArray::number(InFlight()) + '\n';
    text += "# HELP quillfen_worker_restarts_total 意外结束后重新启动的工作进程数\n"
            "# TYPE quillfen_worker_restarts_total counter\n"
            "quillfen_worker_restarts_total " +
            QByteArray::number(Restarts()) + '\n';
    text += "# HELP quillfen_worker_hangs_total 因长时间没有心跳而被终止的工作进程数\n"
            "# TYPE quillfen_worker_hangs_total counter\n"
            "quillfen_worker_hangs_total " +
            QByteArray::number(Hangs()) + '\n';
    text += "# HELP quillfen_log_lines_dropped_total 因日志读取方跟不上而丢弃的日志行数\n"
            "# TYPE quillfen_log_lines_dropped_total counter\n"
            "quillfen_log_lines_dropped_total " +
            QByteArray::number(LogLinesDropped()) + '\n';
    text += "# HELP quillfen_refusals_total 因限额拒绝的请求数，按原因分\n"
            "# TYPE quillfen_refusals_total counter\n";
    // In the order of Refusal's values, by which refusals_ is indexed; a new reason needs its name
    // here and a higher loop limit below.
    static const char* const reasons[] = {"connections", "client_connections", "rate_limit",
                                          "answer_budget"};
    for (int i = 0; i < 4; ++i)
        text += QByteArray("quillfen_refusals_total{reason=\"") + reasons[i] + "\"} " +
                QByteArray::number(refusals_[i].load(std::memory_order_relaxed)) + '\n';
    return text;
}

} // namespace quillfen
