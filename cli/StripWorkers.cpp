#include "cli/StripWorkers.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/StopSignals.h"
#include "cli/StripMessages.h"
#include "cli/TargetPassing.h"
#include "core/WriteAll.h"
#include "export/RenderService.h"

namespace quillfen {

namespace {

// Jobs a worker holds at once: the one it draws and the next, so that it never waits for the
// main process between two.
constexpr size_t kJobsPerWorker = 2;

// A job as it travels to a worker; the term's, the words' and the output's bytes follow. The
// output goes as UTF-16, as the main process holds it: UTF-8 would turn a lone half of a pair
// into another name than the one the main process resolved and reports.
struct JobRecord {
    int64_t line;
    int32_t engine;
    uint32_t termBytes;
    uint32_t wordsBytes;
    uint32_t outputBytes;
    int32_t scale;
};

// What a worker tells the main process about one job; the reason's UTF-8 bytes follow.
struct ReportRecord {
    int64_t line;
    uint32_t made;
    uint32_t reasonBytes;
};

bool ReadExactly(int fd, void* into, size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

QByteArray JobMessage(const StripJob& job) {
    const QByteArray output(reinterpret_cast<const char*>(job.output.utf16()),
                            job.output.size() * qsizetype(sizeof(char16_t)));
    const JobRecord record{job.line,
                           static_cast<int32_t>(job.engine->code),
                           static_cast<uint32_t>(job.term.size()),
                           static_cast<uint32_t>(job.words.size()),
                           static_cast<uint32_t>(output.size()),
                           job.scale};
    QByteArray bytes(reinterpret_cast<const char*>(&record), sizeof record);
    bytes += job.term;
    bytes += job.words;
    bytes += output;
    return bytes;
}

// The processor time a process has used, in clock ticks; 0 when it cannot be read.
uint64_t ProcessorTicks(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    stat[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so count from its last ')'.
    const char* at = std::strrchr(stat, ')');
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                           &system) != 2)
        return 0;
    return user + system;
}

QByteArray TemporaryName(uint64_t token, int64_t line) {
    return ".quillfen-" + QByteArray::number(token, 36) + '-' + QByteArray::number(line) + ".tmp";
}

// A worker process: draws each job it is sent until the main process ends its side.
[[noreturn]] void RunWorker(int channel, int targets, RenderService& service, uint64_t token) {
    for (;;) {
        JobRecord record;
        if (!ReadExactly(channel, &record, sizeof record))
            break;
        Text term(static_cast<qsizetype>(record.termBytes), Qt::Uninitialized);
        Text words(static_cast<qsizetype>(record.wordsBytes), Qt::Uninitialized);
        QByteArray output(static_cast<qsizetype>(record.outputBytes), Qt::Uninitialized);
        if (!ReadExactly(channel, term.data(), record.termBytes) ||
            !ReadExactly(channel, words.data(), record.wordsBytes) ||
            !ReadExactly(channel, output.data(), record.outputBytes))
            break;
        const StripJob job{record.line,
                           FindEngine(record.engine),
                           std::move(term),
                           std::move(words),
                           QString(reinterpret_cast<const QChar*>(output.constData()),
                                   output.size() / qsizetype(sizeof(QChar))),
                           record.scale,
                           {}};
        // Where the main process resolved and claimed the output: never resolved again here.
        FileTarget target;
        if (!ReceiveTarget(targets, job.line, &target))
            break;
        QString reason;
        bool made = false;
        try {
            made = job.engine && MakeStripFileAt(service, job, target, &reason, Durability::Later,
                                                 TemporaryName(token, job.line));
        } catch (const std::bad_alloc&) { // this line's picture; the next may fit
            (void)::unlinkat(target.Folder(), TemporaryName(token, job.line).constData(), 0);
            reason = StripMessages::NoMemory();
        }
        const QByteArray why = reason.toUtf8();
        const ReportRecord report{job.line, made ? 1u : 0u, static_cast<uint32_t>(why.size())};
        QByteArray bytes(reinterpret_cast<const char*>(&report), sizeof report);
        bytes += why;
        if (WriteAll(channel, bytes) != 0) // the main process is gone
            break;
    }
    // No exit handlers: they belong to the main process (its Qt objects, its buffered output).
    ::_exit(0);
}

} // namespace

struct StripWorkers::Worker {
    pid_t pid = -1;
    int channel = -1;    // the main process's end of the socket pair: jobs out, reports in
    int targets = -1;    // its end of a packet pair: each job's resolved target, sent first
    QByteArray outgoing; // job messages not yet taken by the pipe
    QByteArray incoming; // report bytes not yet a whole record
    std::deque<SentJob> inFlight;
    uint64_t ticks = 0;          // its processor time when last looked at
    QElapsedTimer sinceProgress; // since it got its first job, finished one or used the processor
    QElapsedTimer sinceReport;   // since it got its first job or finished one
};

StripWorkers::StripWorkers(RenderService& service, int most, StopSignals& stopSignals,
                           WorkerLimits limits)
    : service_(service), most_(static_cast<size_t>(std::max(most, 0))), stopSignals_(stopSignals),
      token_(QRandomGenerator::system()->generate64()), limits_(limits) {}

StripWorkers::~StripWorkers() {
    for (const auto& worker : workers_) {
        // Its end of the batch: it finishes what it has and exits. One with nothing left is
        // ended outright, so that a worker stopped (SIGSTOP) while idle cannot hold up the end.
        (void)::shutdown(worker->channel, SHUT_WR);
        if (worker->inFlight.empty())
            (void)::kill(worker->pid, SIGKILL);
    }
    for (const auto& worker : workers_) {
        (void)::waitpid(worker->pid, nullptr, 0);
        ::close(worker->channel);
        ::close(worker->targets);
    }
}

QByteArray StripWorkers::TemporaryNameFor(int64_t line) const {
    return TemporaryName(token_, line);
}

bool StripWorkers::NoneCanRun() const {
    return workers_.empty() && (most_ == 0 || forkFailed_);
}

size_t StripWorkers::InFlight() const {
    size_t count = 0;
    for (const auto& worker : workers_)
        count += worker->inFlight.size();
    return count;
}

std::vector<pid_t> StripWorkers::Processes() const {
    std::vector<pid_t> pids;
    for (const auto& worker : workers_)
        pids.push_back(worker->pid);
    return pids;
}

bool StripWorkers::Start() {
    // A socket pair rather than pipes: a write to a worker that died fails with EPIPE instead
    // of sending SIGPIPE (MSG_NOSIGNAL), whatever the process does with that signal.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    int targets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, targets) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    sigset_t old;
    StopSignals::Block(&old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The main process stops the batch; a worker only sees its pipe close, or is killed.
        stopSignals_.LeaveToMainProcess();
        StopSignals::Restore(old);
        ::close(ends[0]);
        ::close(targets[0]);
        // The other workers' ends: a copy held here would keep them from seeing their end.
        for (const auto& other : workers_) {
            ::close(other->channel);
            ::close(other->targets);
        }
        RunWorker(ends[1], targets[1], service_, token_);
    }
    StopSignals::Restore(old);
    ::close(ends[1]);
    ::close(targets[1]);
    if (pid < 0) {
        ::close(ends[0]);
        ::close(targets[0]);
        return false;
    }
    auto worker = std::make_unique<Worker>();
    worker->pid = pid;
    worker->channel = ends[0];
    worker->targets = targets[0];
    workers_.push_back(std::move(worker));
    return true;
}

bool StripWorkers::Send(const StripJob& job, FileTarget& target) {
    Worker* chosen = nullptr;
    for (const auto& worker : workers_)
        if (worker->inFlight.empty()) {
            chosen = worker.get();
            break;
        }
    if (!chosen && workers_.size() < most_ && !forkFailed_) {
        if (Start())
            chosen = workers_.back().get();
        else
            forkFailed_ = true; // the system's limit: the workers there are go on
    }
    if (!chosen)
        for (const auto& worker : workers_)
            if (worker->inFlight.size() < kJobsPerWorker &&
                (!chosen || worker->inFlight.size() < chosen->inFlight.size()))
                chosen = worker.get();
    if (!chosen)
        return false;
    // A worker that cannot be given its target would wait for it: it is ended, and its jobs fail
    // when its end closes.
    if (!SendTarget(chosen->targets, job.line, target))
        (void)::kill(chosen->pid, SIGKILL);
    chosen->outgoing += JobMessage(job);
    if (chosen->inFlight.empty())
        Progressed(*chosen);
    chosen->inFlight.push_back({job.line, job.output, std::move(target)});
    Flush(*chosen);
    return true;
}

void StripWorkers::Flush(Worker& worker) {
    qsizetype done = 0;
    while (done < worker.outgoing.size()) {
        const ssize_t count =
            ::send(worker.channel, worker.outgoing.constData() + done,
                   static_cast<size_t>(worker.outgoing.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break; // full: poll says when it has room
        if (count <= 0) {
            // The worker is gone; reading its end says so, and its jobs fail there.
            worker.outgoing.clear();
            return;
        }
        done += count;
    }
    worker.outgoing.remove(0, done);
}

void StripWorkers::Watch(std::vector<pollfd>* fds) const {
    for (const auto& worker : workers_)
        fds->push_back({worker->channel,
                        static_cast<short>(POLLIN | (worker->outgoing.isEmpty() ? 0 : POLLOUT)),
                        0});
}

bool StripWorkers::ReadReports(Worker& worker, const JobReport& report) {
    char buffer[16 * 1024];
    const ssize_t got = ::recv(worker.channel, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (got <= 0)
        return false;
    worker.incoming.append(buffer, got);
    qsizetype at = 0;
    for (;;) {
        ReportRecord record;
        if (worker.incoming.size() - at < qsizetype(sizeof record))
            break;
        std::memcpy(&record, worker.incoming.constData() + at, sizeof record);
        const qsizetype whole = qsizetype(sizeof record) + record.reasonBytes;
        if (worker.incoming.size() - at < whole)
            break;
        const QString reason =
            QString::fromUtf8(worker.incoming.constData() + at + sizeof record, record.reasonBytes);
        at += whole;
        // A worker takes its jobs in the order they were sent.
        if (worker.inFlight.empty() || worker.inFlight.front().line != record.line)
            return false;
        SentJob job = std::move(worker.inFlight.front());
        worker.inFlight.pop_front();
        Progressed(worker);
        report(job, record.made != 0, reason);
    }
    worker.incoming.remove(0, at);
    return true;
}

void StripWorkers::Progressed(Worker& worker) {
    worker.ticks = ProcessorTicks(worker.pid);
    worker.sinceProgress.start();
    worker.sinceReport.start();
}

int StripWorkers::Tend(const JobReport& report) {
    constexpr qint64 kTendMs = 250;
    bool busy = false;
    for (const auto& worker : workers_)
        busy = busy || !worker->inFlight.empty();
    if (!busy)
        return -1;
    const qint64 since = sinceTended_.isValid() ? sinceTended_.elapsed() : kTendMs;
    if (since < kTendMs)
        return static_cast<int>(kTendMs - since);
    sinceTended_.start();
    std::vector<Worker*> stalled;
    for (const auto& worker : workers_) {
        if (worker->inFlight.empty())
            continue;
        const uint64_t ticks = ProcessorTicks(worker->pid);
        if (ticks != worker->ticks) {
            worker->ticks = ticks;
            worker->sinceProgress.start();
        }
        if (worker->sinceProgress.hasExpired(limits_.stallMs) ||
            worker->sinceReport.hasExpired(limits_.silentMs))
            stalled.push_back(worker.get());
    }
    for (Worker* worker : stalled) {
        const int seconds = (worker->sinceProgress.hasExpired(limits_.stallMs) ? limits_.stallMs
                                                                               : limits_.silentMs) +
                            999;
        Ended(*worker, &report, StripMessages::WorkerStalled(seconds / 1000));
        std::erase_if(workers_, [worker](const auto& w) { return w.get() == worker; });
    }
    return static_cast<int>(kTendMs);
}

void StripWorkers::Ended(Worker& worker, const JobReport* report, const QString& reason) {
    // Killed before it could say why, or it broke the protocol: it is not trusted any more.
    (void)::kill(worker.pid, SIGKILL);
    (void)::waitpid(worker.pid, nullptr, 0);
    ::close(worker.channel);
    ::close(worker.targets);
    // It is gone, so no write of its can come after this: what it left half written goes.
    for (SentJob& job : worker.inFlight) {
        (void)::unlinkat(job.target.Folder(), TemporaryNameFor(job.line).constData(), 0);
        if (report)
            (*report)(job, false, reason);
    }
    worker.inFlight.clear();
}

void StripWorkers::Handle(const std::vector<pollfd>& fds, const JobReport& report) {
    std::vector<Worker*> ended;
    for (const pollfd& fd : fds) {
        if (fd.revents == 0)
            continue;
        for (const auto& worker : workers_) {
            if (fd.fd != worker->channel)
                continue;
            if (fd.revents & POLLOUT)
                Flush(*worker);
            if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) && !ReadReports(*worker, report))
                ended.push_back(worker.get());
            break;
        }
    }
    for (Worker* worker : ended) {
        Ended(*worker, &report, StripMessages::WorkerEnded());
        std::erase_if(workers_, [worker](const auto& w) { return w.get() == worker; });
    }
}

void StripWorkers::Stop() {
    for (const auto& worker : workers_)
        (void)::kill(worker->pid, SIGKILL);
    for (const auto& worker : workers_)
        Ended(*worker, nullptr, {});
    workers_.clear();
}

} // namespace quillfen
