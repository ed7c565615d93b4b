#include "cli/StripWorkers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/StripMessages.h"
#include "cli/WriteAllTo.h"
#include "export/RenderService.h"

namespace quillfen {

namespace {

// What a worker tells the main process about one job; the reason's UTF-8 bytes follow.
struct JobRecord {
    uint64_t index;
    uint32_t made;
    uint32_t reasonBytes;
};

using Counter = std::atomic<size_t>;
static_assert(Counter::is_always_lock_free, "the job counter is shared between processes");

// A worker process: takes the next job not yet taken until none is left, and reports each.
[[noreturn]] void RunWorker(const std::vector<StripJob>& jobs, Counter& next,
                            const ScreenSettings& screen, int reports) {
    RenderService service(screen);
    for (size_t i = next++; i < jobs.size(); i = next++) {
        QString reason;
        const bool made = MakeStripFile(service, jobs[i], &reason, Durability::Later);
        const QByteArray why = reason.toUtf8();
        const JobRecord record{i, made ? 1u : 0u, static_cast<uint32_t>(why.size())};
        QByteArray bytes(reinterpret_cast<const char*>(&record), sizeof record);
        bytes += why;
        if (!WriteAllTo(reports, bytes))
            break;
    }
    // No exit handlers: they belong to the main process (its Qt objects, its buffered output).
    ::_exit(0);
}

// A worker as the main process sees it: its reports, read as they come.
struct Worker {
    pid_t pid;
    int reports;
    QByteArray pending; // read but not yet a whole record
};

// Hands every whole record in worker.pending to report; marks the jobs as reported.
void TakeRecords(Worker& worker, const std::vector<StripJob>& jobs, std::vector<bool>& reported,
                 const JobReport& report) {
    qsizetype at = 0;
    for (;;) {
        JobRecord record;
        if (worker.pending.size() - at < qsizetype(sizeof record))
            break;
        std::memcpy(&record, worker.pending.constData() + at, sizeof record);
        const qsizetype whole = qsizetype(sizeof record) + record.reasonBytes;
        if (worker.pending.size() - at < whole)
            break;
        const QString reason =
            QString::fromUtf8(worker.pending.constData() + at + sizeof record, record.reasonBytes);
        at += whole;
        if (record.index < jobs.size() && !reported[record.index]) {
            reported[record.index] = true;
            report(jobs[record.index], record.made != 0, reason);
        }
    }
    worker.pending.remove(0, at);
}

// The jobs on this process, one after another.
void MakeHere(const std::vector<StripJob>& jobs, Counter& next, const ScreenSettings& screen,
              std::vector<bool>& reported, const JobReport& report) {
    RenderService service(screen);
    for (size_t i = next++; i < jobs.size(); i = next++) {
        QString reason;
        const bool made = MakeStripFile(service, jobs[i], &reason, Durability::Later);
        reported[i] = true;
        report(jobs[i], made, reason);
    }
}

} // namespace

void MakeStripFiles(const std::vector<StripJob>& jobs, int workers, const ScreenSettings& screen,
                    const JobReport& report) {
    const size_t count = std::clamp<size_t>(static_cast<size_t>(std::max(workers, 1)), 1,
                                            std::max<size_t>(jobs.size(), 1));
    std::vector<bool> reported(jobs.size(), false);
    void* shared = count > 1 ? ::mmap(nullptr, sizeof(Counter), PROT_READ | PROT_WRITE,
                                      MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                             : MAP_FAILED;
    if (shared == MAP_FAILED) {
        Counter next{0};
        MakeHere(jobs, next, screen, reported, report);
        return;
    }
    Counter& next = *new (shared) Counter(0);

    std::vector<Worker> started;
    for (size_t w = 0; w < count; ++w) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            for (const Worker& other : started)
                ::close(other.reports);
            RunWorker(jobs, next, screen, ends[1]);
        }
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            break;
        }
        started.push_back({pid, ends[0], {}});
    }

    // Reports as they come, until every worker has closed its end.
    std::vector<pollfd> waiting;
    for (const Worker& worker : started)
        waiting.push_back({worker.reports, POLLIN, 0});
    size_t open = started.size();
    char buffer[64 * 1024];
    while (open > 0) {
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t w = 0; w < started.size(); ++w) {
            if (waiting[w].fd < 0 || waiting[w].revents == 0)
                continue;
            const ssize_t got = ::read(waiting[w].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ::close(waiting[w].fd);
                waiting[w].fd = -1;
                --open;
                continue;
            }
            started[w].pending.append(buffer, got);
            TakeRecords(started[w], jobs, reported, report);
        }
    }
    for (const Worker& worker : started)
        (void)::waitpid(worker.pid, nullptr, 0);

    // No worker could start, or they ended early: what is left is made here. A job that a
    // worker took but never reported on failed with it.
    const size_t taken = std::min(next.load(), jobs.size());
    for (size_t i = 0; i < taken; ++i)
        if (!reported[i]) {
            reported[i] = true;
            report(jobs[i], false, StripMessages::WorkerEnded());
        }
    MakeHere(jobs, next, screen, reported, report);
    next.~Counter();
    ::munmap(shared, sizeof(Counter));
}

} // namespace quillfen
