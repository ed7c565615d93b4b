#include "cli/BatchCommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli/BatchLineParser.h"
#include "cli/BatchLineReader.h"
#include "cli/BatchReport.h"
#include "cli/OutputClaims.h"
#include "cli/OutputSync.h"
#include "cli/PrintError.h"
#include "cli/ReportStreams.h"
#include "cli/StandardStreams.h"
#include "cli/StopSignals.h"
#include "cli/StripCommand.h"
#include "cli/StripMessages.h"
#include "cli/StripWorkers.h"
#include "core/FileDescriptor.h"
#include "export/RenderService.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

namespace {

// Lines parsed and waiting for a worker: reading stops while this many wait, so a fast writer
// does not fill memory with a slow batch's lines.
constexpr size_t kWaitingMost = 32;
// Pictures written and waiting for their file system's flush: reading stops while this many wait
// (a slow disk), so that memory stays bounded.
constexpr size_t kUnflushedMost = 4096;
// A flush begins once the first picture waiting for it has waited this long, or at once when the
// batch has caught up with its input: one syncfs for the many pictures of a busy moment, and each
// picture's report no later than this (or the end of the flush before) and the flush's own time
// after its file was whole, whatever the other lines in flight do. At 20 ms a batch on one core
// took up to 1.3 times as long, for its many more journal commits.
constexpr qint64 kFlushAfterMs = 50;
// Report bytes waiting for a reader of standard output or standard error: reading stops past this.
constexpr qsizetype kQueuedMost = qsizetype(1) << 20;
// After a stop signal: until then the last flush may run, until this much later the reports may
// still be written, and the summary has this much more.
constexpr qint64 kStopFlushMs = 1000;
constexpr qint64 kStopReportsMs = 1000;
constexpr qint64 kStopSummaryMs = 500;
constexpr size_t kReadBytes = 64 * 1024;

// Workers at most, whatever --jobs asks: more only wait for the cores and fill the memory.
constexpr int kJobsPerCore = 4;

// The next line to start: its output resolved (the only descriptor a line holds before it is
// sent) and, once no earlier line in flight writes that file, claimed.
struct Starting {
    StripJob job;
    FileTarget target;
    bool resolved = false;
    bool claimed = false;
};

int DefaultWorkers() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// What the whole process needs for a batch, before anything else is made.
void PrepareProcess() {
    // A reader of the messages or of the JSON that goes away must not end the batch: the
    // pictures are its work. Writes to it fail and are dropped.
    std::signal(SIGPIPE, SIG_IGN);
    // Each picture's buffers are freed before the next line's are made, at the top of a heap
    // that holds little else: by default the C library would hand those pages back and fault
    // them in again for every picture (58,000 page faults for 1,000 PNGs on one core, 20% more
    // time; a BMP's 251 KB came from mmap each time). Kept, the heap stays the size of one
    // picture's work. Set here, it holds for the forked workers too.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

// The batch's lines: standard input or the file, opened.
struct BatchInput {
    FileDescriptor opened; // the batch file's; standard input stays open
    int fd = STDIN_FILENO;
    struct stat info {};
};

// Opens the batch; an exit status when it cannot be read (its message printed).
std::optional<int> OpenInput(const StripOptions& options, StopSignals& stopSignals,
                             BatchInput* input) {
    const bool fromStdin = options.batch == QLatin1String("-");
    if (fromStdin && StandardInputWasClosed()) {
        PrintError(StripMessages::StandardInputClosed());
        return ExitUsage;
    }
    if (!fromStdin) {
        const QByteArray name =
            options.batchPath.isNull() ? QFile::encodeName(options.batch) : options.batchPath;
        do // a FIFO's open waits for its writer: a stop signal ends that wait
            input->opened = FileDescriptor(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        while (input->opened.get() < 0 && errno == EINTR && stopSignals.Caught() == 0);
        input->fd = input->opened.get();
    }
    if (input->fd >= 0 && ::fstat(input->fd, &input->info) == 0 && S_ISDIR(input->info.st_mode))
        errno = EISDIR;
    if (input->fd < 0 || S_ISDIR(input->info.st_mode)) {
        if (stopSignals.Caught() != 0)
            return 128 + stopSignals.Caught();
        PrintError(
            StripMessages::CannotReadBatch(options.batch, StripMessages::ReadFailureReason(errno)));
        return ExitUsage;
    }
    return std::nullopt;
}

// Opens --output-dir, beneath which every output must then stay; an exit status when it cannot
// be opened (its message printed). Without it, outputs go anywhere.
std::optional<int> OpenOutputFolder(const StripOptions& options, FileDescriptor* root,
                                    OutputPlace* place) {
    if (options.outputDir.isNull())
        return std::nullopt;
    const QByteArray name = options.outputDirPath.isNull() ? QFile::encodeName(options.outputDir)
                                                           : options.outputDirPath;
    *root = FileDescriptor(::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root->get() < 0) {
        PrintError(StripMessages::CannotOpenOutputDir(options.outputDir,
                                                      StripMessages::ReadFailureReason(errno)));
        return ExitUsage;
    }
    *place = {root->get(), PathScope::Beneath};
    return std::nullopt;
}

// One batch, once its input and its output folder are open: the lines are read, parsed, handed
// to the workers (or drawn here), their pictures flushed and reported, in one loop that waits on
// all of it at once (Turn); after the input's end or a stop signal, what is left gets a bounded
// time (Finish).
class BatchRun {
public:
    BatchRun(const StripOptions& options, StopSignals& stopSignals, const BatchInput& input,
             const OutputPlace& place);
    // The exit status (see RunBatch); clock: since the command started, for the summary.
    int Run(const QElapsedTimer& clock);

private:
    // --- one turn of the loop; false when the batch has ended or can no longer wait ---
    bool Turn();
    bool BackedUp() const;
    void ReadLines(bool backedUp);
    void Take(BatchLine& line);
    void TakeOrFail(BatchLine& line);
    bool NextReady();
    void SendReady();
    bool DrawOneHere();
    bool LinesLeft() const;
    bool Busy() const;
    bool FlushIfDue(bool idle);
    int WaitMs(bool now);
    bool WaitAndHandle(int timeout, bool backedUp);
    void ReadInput();

    // --- a line's end and the flushes that make its picture count ---
    void Done(int64_t line, const QString& output, const FileTarget& target, bool made,
              const QString& reason);
    void Flushed(const std::vector<OutputSync::Made>& made, const std::vector<BatchError>& failed);
    void FlushEnded();
    bool BeginFlush();

    // --- after the loop ---
    void FinishFlushes();
    void ReportLost();
    void Drain(qint64 boundMs);
    void NoteStop();
    void NoteStopIfCaught();
    int StopLeftMs(qint64 boundMs) const;
    int ExitStatus() const;

    const StripOptions& options_;
    StopSignals& stopSignals_;
    const int input_;
    const OutputPlace place_;
    ReportStreams streams_;
    BatchReport report_;
    RenderService service_;
    std::optional<StripWorkers> pool_;
    OutputSync sync_;
    OutputClaims claims_;
    BatchLineReader reader_;
    const JobReport reported_;
    // Parsed lines hold no descriptor: a line's output is resolved only when it is next to start,
    // so a queue of lines cannot use up the process's descriptors.
    std::deque<StripJob> waiting_;
    std::optional<Starting> next_;
    bool inputEnded_ = false;
    int readError_ = 0;
    std::vector<char> buffer_ = std::vector<char>(kReadBytes);
    std::vector<pollfd> fds_;
    int stopped_ = 0;
    QElapsedTimer sinceStop_;
};

BatchRun::BatchRun(const StripOptions& options, StopSignals& stopSignals, const BatchInput& input,
                   const OutputPlace& place)
    : options_(options), stopSignals_(stopSignals), input_(input.fd), place_(place),
      report_(streams_, options.batch, options.json,
              S_ISREG(input.info.st_mode) ? input.info.st_size : 0),
      // The screen's facts are read here, on the main thread, and the service is prepared
      // before the workers are forked with it.
      service_(PrimaryScreenSettings()),
      reported_([this](SentJob& job, bool made, const QString& reason) {
          Done(job.line, job.output, job.target, made, reason);
      }) {
    const int cap = kJobsPerCore * DefaultWorkers();
    int workers = options.jobs > 0 ? options.jobs : DefaultWorkers();
    if (workers > cap) {
        report_.Note(StripMessages::JobsCapped(workers, cap));
        workers = cap;
    }
    service_.Prepare();
    if (options.scale != 1)
        service_.Prepare(options.scale); // the lines' usual scale, made once before the workers
    pool_.emplace(service_, workers > 1 ? workers : 0, stopSignals);
}

int BatchRun::Run(const QElapsedTimer& clock) {
    while (stopSignals_.Caught() == 0 && Turn()) {
    }
    FinishFlushes();
    ReportLost();
    Drain(kStopFlushMs + kStopReportsMs);
    streams_.Abandon(); // what is left of the records is lost, and the summary says so
    report_.Finish(clock.nsecsElapsed() / 1e9);
    Drain(kStopFlushMs + kStopReportsMs + kStopSummaryMs);
    return ExitStatus();
}

bool BatchRun::Turn() {
    const bool backedUp = BackedUp();
    ReadLines(backedUp);
    SendReady();
    const bool drewHere = DrawOneHere();

    const bool linesLeft = LinesLeft();
    const bool busy = Busy();
    const bool unflushed = sync_.Flushing() || sync_.Waiting() > 0;
    if (inputEnded_ && !linesLeft && !busy && !unflushed)
        return false;
    const bool flushedHere = FlushIfDue(!busy && !linesLeft);
    // Lines read and room for them: take them without waiting. No room: wait for a worker.
    const bool now =
        drewHere || flushedHere || (linesLeft && !backedUp && waiting_.size() < kWaitingMost);
    return WaitAndHandle(WaitMs(now), backedUp);
}

// Reports that nobody reads, or pictures whose flush is slow: no more lines for now, so that
// memory stays bounded; the batch still waits on everything else, a signal too.
bool BatchRun::BackedUp() const {
    return streams_.Queued() > kQueuedMost || sync_.Waiting() >= kUnflushedMost;
}

void BatchRun::ReadLines(bool backedUp) {
    BatchLine line;
    while (!backedUp && waiting_.size() < kWaitingMost && reader_.Next(&line))
        TakeOrFail(line);
    report_.Taken(reader_.Taken(), reader_.Lines());
}

void BatchRun::Take(BatchLine& line) {
    if (line.tooLong) {
        report_.Failed(line.number, StripMessages::LineTooLong(line.length));
        return;
    }
    if (line.noMemory) {
        report_.Failed(line.number, StripMessages::NoMemory());
        return;
    }
    if (IsBlankLine(line.bytes))
        return;
    StripJob job;
    QString reason;
    if (!ParseBatchLine(line.bytes, line.number, &job, &reason, options_.scale)) {
        report_.Failed(line.number, reason);
        return;
    }
    waiting_.push_back(std::move(job));
}

// A failed allocation in the main process fails the line it was for; the batch goes on.
void BatchRun::TakeOrFail(BatchLine& line) {
    try {
        Take(line);
    } catch (const std::bad_alloc&) {
        report_.Failed(line.number, StripMessages::NoMemory());
    }
}

// Whether next_ holds a line ready for a worker: the first waiting line whose output resolves,
// claimed. False while that output is an earlier line's in flight: the line waits for it, and
// fails only if that line made its file. False too while the process has no descriptor left for
// its folder but lines in flight hold some: each gives its back when it is reported, so a low
// limit slows the batch instead of failing its lines.
bool BatchRun::NextReady() {
    for (;;) {
        if (!next_) {
            if (waiting_.empty())
                return false;
            next_.emplace();
            next_->job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        if (!next_->resolved) {
            QString reason;
            WriteFailure failure = WriteFailure::None;
            if (!ResolveOutput(next_->job, place_, &next_->target, &reason, &failure)) {
                if (failure == WriteFailure::TooManyFiles && pool_->InFlight() > 0)
                    return false;
                report_.Failed(next_->job.line, reason);
                next_.reset();
                continue;
            }
            next_->resolved = true;
        }
        if (next_->claimed)
            return true;
        const OutputClaims::Result claim = claims_.Claim(next_->target, next_->job.line);
        if (claim.verdict == OutputClaims::Verdict::Wait)
            return false;
        if (claim.verdict == OutputClaims::Verdict::Refused) {
            report_.Failed(next_->job.line,
                           StripMessages::CannotWrite(next_->job.output,
                                                      StripMessages::SameOutputAs(claim.by)));
            next_.reset();
            continue;
        }
        next_->claimed = true;
        sync_.Watch(next_->target); // before its picture is written
        return true;
    }
}

void BatchRun::SendReady() {
    try {
        while (NextReady() && pool_->Send(next_->job, next_->target))
            next_.reset();
    } catch (const std::bad_alloc&) {
        if (next_) {
            Done(next_->job.line, next_->job.output, next_->target, false,
                 StripMessages::NoMemory());
            next_.reset();
        }
    }
}

// Without workers (or none that can run), the next line is drawn here, one line at a time, so
// that a signal and the reports are seen between two. True when one was.
bool BatchRun::DrawOneHere() {
    if (!next_ || !next_->claimed || !pool_->NoneCanRun())
        return false;
    QString reason;
    bool made = false;
    try {
        made = MakeStripFileAt(service_, next_->job, next_->target, &reason, Durability::Later);
    } catch (const std::bad_alloc&) {
        reason = StripMessages::NoMemory();
    }
    Done(next_->job.line, next_->job.output, next_->target, made, reason);
    next_.reset();
    return true;
}

bool BatchRun::LinesLeft() const {
    return reader_.HasBufferedInput() || (inputEnded_ && !readError_ && !reader_.Drained());
}

bool BatchRun::Busy() const {
    return !waiting_.empty() || next_ || pool_->InFlight() > 0;
}

// A flush begins once the first picture waiting has waited kFlushAfterMs, or at once when
// nothing is left to draw for now: a bot on an open pipe hears of each line at once. True when
// it was done here and now.
bool BatchRun::FlushIfDue(bool idle) {
    if (sync_.Flushing() || sync_.Waiting() == 0)
        return false;
    if (idle || sync_.OldestWaitingMs() >= kFlushAfterMs || sync_.Waiting() >= kUnflushedMost)
        return BeginFlush();
    return false;
}

// How long the loop may wait: 0 when there is work now, else until the next flush is due or a
// worker needs tending (the pool is tended here); -1 for no bound.
int BatchRun::WaitMs(bool now) {
    int timeout = -1;
    auto sooner = [&timeout](qint64 ms) {
        if (ms >= 0 && (timeout < 0 || ms < timeout))
            timeout = static_cast<int>(ms);
    };
    if (now)
        sooner(0);
    if (!sync_.Flushing() && sync_.Waiting() > 0)
        sooner(std::max<qint64>(0, kFlushAfterMs - sync_.OldestWaitingMs()));
    sooner(pool_->Tend(reported_));
    return timeout;
}

// Waits for a signal, the input, the flush, the workers or the report streams, then hands each
// what it has. False when there is no way left to wait: the batch ends there.
bool BatchRun::WaitAndHandle(int timeout, bool backedUp) {
    fds_.clear();
    fds_.push_back({stopSignals_.Descriptor(), POLLIN, 0});
    const bool wantInput = !inputEnded_ && !reader_.HasBufferedInput() && !backedUp;
    if (wantInput)
        fds_.push_back({input_, POLLIN, 0});
    if (sync_.Flushing())
        fds_.push_back({sync_.Descriptor(), POLLIN, 0});
    pool_->Watch(&fds_);
    streams_.Watch(&fds_);
    const int ready = ::poll(fds_.data(), fds_.size(), timeout);
    if (ready < 0 && errno != EINTR) {
        readError_ = errno; // no way left to wait for the input
        return false;
    }
    if (ready <= 0)
        return true;
    if (wantInput && fds_[1].revents != 0)
        ReadInput();
    pool_->Handle(fds_, reported_);
    streams_.Handle();
    if (sync_.Flushing())
        FlushEnded();
    return true;
}

void BatchRun::ReadInput() {
    const ssize_t got = ::read(input_, buffer_.data(), buffer_.size());
    if (got > 0) {
        reader_.Feed(QByteArray(buffer_.data(), got));
    } else if (got == 0) {
        inputEnded_ = true;
        reader_.Finish();
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        // The lines read so far are made; the one cut short and the rest are lost.
        readError_ = errno;
        inputEnded_ = true;
    }
}

void BatchRun::Done(int64_t line, const QString& output, const FileTarget& target, bool made,
                    const QString& reason) {
    claims_.Finished(line, made); // a failed line's file may be written by a later one
    if (!made) {
        report_.Failed(line, reason);
        return;
    }
    report_.Drawn();
    sync_.Watch(target); // for a folder that could not be opened before: the file now
    sync_.Add({line, output, target.Device()});
}

// A picture counts as made only once its file system has been flushed.
void BatchRun::Flushed(const std::vector<OutputSync::Made>& made,
                       const std::vector<BatchError>& failed) {
    for (const BatchError& error : failed)
        report_.Failed(error.line, error.reason, true);
    for (const OutputSync::Made& picture : made)
        report_.Made(picture.line, picture.output);
}

void BatchRun::FlushEnded() {
    std::vector<OutputSync::Made> made;
    std::vector<BatchError> failed;
    if (sync_.End(&made, &failed))
        Flushed(made, failed);
}

// True when the flush was done here and now (no flush thread): its reports are out, and the
// batch may have nothing left, so the caller must look again before it waits.
bool BatchRun::BeginFlush() {
    if (sync_.Begin() || sync_.Flushing())
        return false;
    std::vector<OutputSync::Made> made;
    std::vector<BatchError> failed;
    sync_.FlushNow(&made, &failed);
    Flushed(made, failed);
    return true;
}

// After a stop signal, what is left has a bounded time: the flush of the pictures made, then
// their reports; what is not written by then is counted as lost, never dropped silently.
void BatchRun::FinishFlushes() {
    NoteStopIfCaught();
    for (;;) {
        if (!sync_.Flushing() && sync_.Waiting() > 0)
            BeginFlush();
        if (!sync_.Flushing())
            break;
        const int left = StopLeftMs(kStopFlushMs);
        if (stopped_ != 0 && left == 0)
            break;
        if (sync_.WaitForEnd(left))
            FlushEnded();
        NoteStopIfCaught();
    }
}

// Files whose flush did not end in time are whole, but not known to be on the disk; a read that
// failed ends the batch with a note.
void BatchRun::ReportLost() {
    for (const OutputSync::Made& picture : sync_.GiveUp())
        report_.Failed(
            picture.line,
            StripMessages::CannotWrite(picture.output, StripMessages::NotFlushedInTime()), true);
    if (readError_ != 0)
        report_.Note(StripMessages::ReadFailed(options_.batch,
                                               StripMessages::ReadFailureReason(readError_)));
}

// Writes what the report streams hold, for as long as a stop leaves (boundMs after it).
void BatchRun::Drain(qint64 boundMs) {
    while (!streams_.Empty()) {
        const int left = StopLeftMs(boundMs);
        if (stopped_ != 0 && left == 0)
            break;
        fds_.clear();
        fds_.push_back({stopSignals_.Descriptor(), POLLIN, 0});
        streams_.Watch(&fds_);
        (void)::poll(fds_.data(), fds_.size(), left);
        streams_.Handle();
        NoteStopIfCaught();
    }
}

void BatchRun::NoteStop() {
    pool_->Stop(); // the lines in flight and those never sent: no file, no record, not counted
    report_.Note(StripMessages::Stopped(stopped_));
    sinceStop_.start();
}

void BatchRun::NoteStopIfCaught() {
    if (stopped_ == 0 && (stopped_ = stopSignals_.Caught()) != 0)
        NoteStop();
}

int BatchRun::StopLeftMs(qint64 boundMs) const {
    if (stopped_ == 0)
        return 100; // no bound: look for a signal ten times a second
    return static_cast<int>(std::max<qint64>(0, boundMs - sinceStop_.elapsed()));
}

int BatchRun::ExitStatus() const {
    if (stopped_ != 0)
        return 128 + stopped_;
    if (readError_ != 0)
        return ExitUsage;
    return report_.failed() > 0 ? ExitSomeFailed : ExitMade;
}

} // namespace

int RunBatch(const StripOptions& options) {
    QElapsedTimer clock;
    clock.start();
    PrepareProcess();
    StopSignals stopSignals;
    BatchInput input;
    if (const std::optional<int> status = OpenInput(options, stopSignals, &input))
        return *status;
    FileDescriptor root;
    OutputPlace place;
    if (const std::optional<int> status = OpenOutputFolder(options, &root, &place))
        return *status;
    BatchRun run(options, stopSignals, input, place);
    return run.Run(clock);
}

} // namespace quillfen
