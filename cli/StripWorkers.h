#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/types.h>
#include <vector>

#include "cli/StripJob.h"
#include "export/FileTarget.h"

namespace quillfen {

class RenderService;

class StopSignals;

// A job handed to a worker, as the main process keeps it until the worker reports on it.
struct SentJob {
    int64_t line = 0;
    QString output;
    FileTarget target; // as the main process resolved it: where the worker's temporary file is
};

// Called once per job sent when it is done, made or not (with the reason), on the calling
// thread, one call at a time.
using JobReport = std::function<void(SentJob& job, bool made, const QString& reason)>;

// How long a worker with a job may go without progress before it is ended and its jobs fail, so
// that a stopped or stuck worker cannot hold up the batch's end.
struct WorkerLimits {
    int stallMs = 10000;   // no processor time used: stopped (SIGSTOP), or stuck waiting
    int silentMs = 120000; // no job finished, though it runs: a loop that does not end
};

// The processes that draw a batch's pictures. Each is forked from the main process once that
// has drawn a strip of each engine, so it starts with the fonts made, and is forked only when a
// job finds every worker busy: a batch of three lines forks three at most. Threads would wait on
// each other, as Qt takes one process-wide lock to pick the font engine of every text it lays
// out (1,000 pictures on 15 cores: 0.24 s as threads, 0.18 s as processes). The main process
// must run no other thread.
//
// Jobs go to a worker through a socket pair of its own, two at a time at most (one drawn, one
// waiting), and its reports come back the same way; the main process waits on all of them with
// poll, so a job is drawn as soon as it is read. A worker writes each file whole but does not flush
// it (Durability::Later), into a temporary file whose name the main process knows: when a worker
// dies (killed, or out of memory), its jobs fail and their temporary files are removed.
class StripWorkers {
public:
    // At most `most` workers; 0 means none: NoneCanRun, and the caller draws. Each worker draws
    // on its own copy of `service`, forked with what the service has set up (its surfaces, their
    // decoded header pictures and fonts): prepare it before the first job is sent.
    StripWorkers(RenderService& service, int most, StopSignals& stopSignals,
                 WorkerLimits limits = {});
    ~StripWorkers(); // lets the workers finish what they have, then waits for them; idle ones are
                     // ended at once
    StripWorkers(const StripWorkers&) = delete;
    StripWorkers& operator=(const StripWorkers&) = delete;

    // Hands the job to a worker with room for it, forking one if none is idle and the most are
    // not running yet. The target moves into the sent job; the worker writes the file there (its
    // folder's descriptor goes with the job), never where the path leads by then. False when every
    // worker is full, or none runs and none can be forked.
    bool Send(const StripJob& job, FileTarget& target);
    // No worker runs and none can be forked (none allowed, or forking failed).
    bool NoneCanRun() const;
    size_t InFlight() const;
    size_t Running() const { return workers_.size(); }
    std::vector<pid_t> Processes() const;

    // Appends the descriptors to wait on; then hands what poll said to Handle, which reports the
    // jobs done, sends what waits, and notices a worker that ended (its jobs fail).
    void Watch(std::vector<pollfd>* fds) const;
    void Handle(const std::vector<pollfd>& fds, const JobReport& report);

    // Ends each worker with a job that went past its limits (SIGKILL); its jobs fail with
    // StripMessages::WorkerStalled, and their temporary files go. It looks at most four times a
    // second; the milliseconds until it should be called again, or -1 when no worker has a job.
    int Tend(const JobReport& report);

    // Ends every worker at once (SIGKILL) and removes the temporary files of the jobs they had;
    // those jobs are not reported.
    void Stop();

    // The temporary file's name in its folder for a batch line: ".quillfen-<batch>-<line>.tmp",
    // <batch> drawn from the system's random source for each batch.
    QByteArray TemporaryNameFor(int64_t line) const;

private:
    struct Worker;
    bool Start();
    void Flush(Worker& worker);
    bool ReadReports(Worker& worker, const JobReport& report); // false: it ended
    void Ended(Worker& worker, const JobReport* report, const QString& reason);
    void Progressed(Worker& worker);

    RenderService& service_;
    size_t most_;
    StopSignals& stopSignals_;
    uint64_t token_;
    WorkerLimits limits_;
    QElapsedTimer sinceTended_;
    bool forkFailed_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace quillfen
