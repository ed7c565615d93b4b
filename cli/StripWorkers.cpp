#include "cli/StripWorkers.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/StopSignals.h"
#include "cli/StripMessages.h"
#include "cli/TargetPassing.h"
#include "export/RenderService.h"

namespace quillfen {

namespace {

// Jobs a worker holds at once: the one it draws and the next, so that it never waits for the
// main process between two.
constexpr size_t kJobsPerWorker = 2;

// A job as it travels to a worker; the term's, the words' and the output's bytes follow.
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

// Sends all of bytes; false once the other end is gone. No SIGPIPE: that would end the process.
bool SendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.constData() + done,
                                     static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

QByteArray JobMessage(const StripJob& job) {
    const QByteArray output = job.output.toUtf8();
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
                           QString::fromUtf8(output),
                           record.scale,
                           {}};
        // Where the main process resolved and claimed the output: never resolved again here.
        FileTarget target;
        if (!ReceiveTarget(targets, job.line, &target))
            break;
        QString reason;
        const bool made =
            job.engine && MakeStripFileAt(service, job, target, &reason, Durability::Later,
                                          TemporaryName(token, job.line));
        const QByteArray why = reason.toUtf8();
        const ReportRecord report{job.line, made ? 1u : 0u, static_cast<uint32_t>(why.size())};
        QByteArray bytes(reinterpret_cast<const char*>(&report), sizeof report);
        bytes += why;
        if (!SendAll(channel, bytes))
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
};

StripWorkers::StripWorkers(RenderService& service, int most, StopSignals& stopSignals)
    : service_(service), most_(static_cast<size_t>(std::max(most, 0))), stopSignals_(stopSignals),
      token_(QRandomGenerator::system()->generate64()) {}

StripWorkers::~StripWorkers() {
    for (const auto& worker : workers_) // its end of the batch: it finishes what it has and exits
        (void)::shutdown(worker->channel, SHUT_WR);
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
        report(job, record.made != 0, reason);
    }
    worker.incoming.remove(0, at);
    return true;
}

void StripWorkers::Ended(Worker& worker, const JobReport* report) {
    // Killed before it could say why, or it broke the protocol: it is not trusted any more.
    (void)::kill(worker.pid, SIGKILL);
    (void)::waitpid(worker.pid, nullptr, 0);
    ::close(worker.channel);
    ::close(worker.targets);
    // It is gone, so no write of its can come after this: what it left half written goes.
    for (SentJob& job : worker.inFlight) {
        (void)::unlinkat(job.target.Folder(), TemporaryNameFor(job.line).constData(), 0);
        if (report)
            (*report)(job, false, StripMessages::WorkerEnded());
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
        Ended(*worker, &report);
        std::erase_if(workers_, [worker](const auto& w) { return w.get() == worker; });
    }
}

void StripWorkers::Stop() {
    for (const auto& worker : workers_)
        (void)::kill(worker->pid, SIGKILL);
    for (const auto& worker : workers_)
        Ended(*worker, nullptr);
    workers_.clear();
}

} // namespace quillfen
