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

} // namespace

int RunBatch(const StripOptions& options) {
    QElapsedTimer clock;
    clock.start();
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
    StopSignals stopSignals;

    const bool fromStdin = options.batch == QLatin1String("-");
    if (fromStdin && StandardInputWasClosed()) {
        PrintError(StripMessages::StandardInputClosed());
        return ExitUsage;
    }
    FileDescriptor opened; // the batch file's; standard input stays open
    int input = STDIN_FILENO;
    if (!fromStdin) {
        const QByteArray name =
            options.batchPath.isNull() ? QFile::encodeName(options.batch) : options.batchPath;
        do // a FIFO's open waits for its writer: a stop signal ends that wait
            opened = FileDescriptor(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        while (opened.get() < 0 && errno == EINTR && stopSignals.Caught() == 0);
        input = opened.get();
    }
    struct stat inputInfo {};
    if (input >= 0 && ::fstat(input, &inputInfo) == 0 && S_ISDIR(inputInfo.st_mode))
        errno = EISDIR;
    if (input < 0 || S_ISDIR(inputInfo.st_mode)) {
        if (stopSignals.Caught() != 0)
            return 128 + stopSignals.Caught();
        PrintError(
            StripMessages::CannotReadBatch(options.batch, StripMessages::ReadFailureReason(errno)));
        return ExitUsage;
    }

    OutputPlace place;
    FileDescriptor root;
    if (!options.outputDir.isNull()) {
        const QByteArray name = options.outputDirPath.isNull()
                                    ? QFile::encodeName(options.outputDir)
                                    : options.outputDirPath;
        root = FileDescriptor(::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0) {
            PrintError(StripMessages::CannotOpenOutputDir(options.outputDir,
                                                          StripMessages::ReadFailureReason(errno)));
            return ExitUsage;
        }
        place = {root.get(), PathScope::Beneath};
    }

    ReportStreams streams;
    BatchReport report(streams, options.batch, options.json,
                       S_ISREG(inputInfo.st_mode) ? inputInfo.st_size : 0);
    const int cap = kJobsPerCore * DefaultWorkers();
    int workers = options.jobs > 0 ? options.jobs : DefaultWorkers();
    if (workers > cap) {
        report.Note(StripMessages::JobsCapped(workers, cap));
        workers = cap;
    }

    // The screen's facts are read here, on the main thread, and the service is prepared before
    // the workers are forked with it.
    const ScreenSettings screen = PrimaryScreenSettings();
    RenderService service(screen);
    service.Prepare();
    if (options.scale != 1)
        service.Prepare(options.scale); // the lines' usual scale, made once before the workers
    StripWorkers pool(service, workers > 1 ? workers : 0, stopSignals);
    OutputSync sync;
    OutputClaims claims;
    BatchLineReader reader;
    // Parsed lines hold no descriptor: a line's output is resolved only when it is next to start,
    // so a queue of lines cannot use up the process's descriptors.
    std::deque<StripJob> waiting;
    std::optional<Starting> next;
    bool inputEnded = false;
    int readError = 0;

    // A picture counts as made only once its file system has been flushed.
    auto flushed = [&](const std::vector<OutputSync::Made>& made,
                       const std::vector<BatchError>& failed) {
        for (const BatchError& error : failed)
            report.Failed(error.line, error.reason, true);
        for (const OutputSync::Made& picture : made)
            report.Made(picture.line, picture.output);
    };
    auto flushEnded = [&] {
        std::vector<OutputSync::Made> made;
        std::vector<BatchError> failed;
        if (sync.End(&made, &failed))
            flushed(made, failed);
    };
    // True when the flush was done here and now (no flush thread): its reports are out, and
    // the batch may have nothing left, so the caller must look again before it waits.
    auto beginFlush = [&]() -> bool {
        if (sync.Begin() || sync.Flushing())
            return false;
        std::vector<OutputSync::Made> made;
        std::vector<BatchError> failed;
        sync.FlushNow(&made, &failed);
        flushed(made, failed);
        return true;
    };
    auto done = [&](int64_t line, const QString& output, const FileTarget& target, bool made,
                    const QString& reason) {
        claims.Finished(line, made); // a failed line's file may be written by a later one
        if (!made) {
            report.Failed(line, reason);
            return;
        }
        report.Drawn();
        sync.Watch(target); // for a folder that could not be opened before: the file now
        sync.Add({line, output, target.Device()});
    };
    auto take = [&](BatchLine& line) {
        if (line.tooLong) {
            report.Failed(line.number, StripMessages::LineTooLong(line.length));
            return;
        }
        if (line.noMemory) {
            report.Failed(line.number, StripMessages::NoMemory());
            return;
        }
        if (IsBlankLine(line.bytes))
            return;
        StripJob job;
        QString reason;
        if (!ParseBatchLine(line.bytes, line.number, &job, &reason, options.scale)) {
            report.Failed(line.number, reason);
            return;
        }
        waiting.push_back(std::move(job));
    };
    // Whether `next` holds a line ready for a worker: the first waiting line whose output
    // resolves, claimed. False while that output is an earlier line's in flight: the line waits
    // for it, and fails only if that line made its file. False too while the process has no
    // descriptor left for its folder but lines in flight hold some: each gives its back when it
    // is reported, so a low limit slows the batch instead of failing its lines.
    auto ready = [&]() -> bool {
        for (;;) {
            if (!next) {
                if (waiting.empty())
                    return false;
                next.emplace();
                next->job = std::move(waiting.front());
                waiting.pop_front();
            }
            if (!next->resolved) {
                QString reason;
                WriteFailure failure = WriteFailure::None;
                if (!ResolveOutput(next->job, place, &next->target, &reason, &failure)) {
                    if (failure == WriteFailure::TooManyFiles && pool.InFlight() > 0)
                        return false;
                    report.Failed(next->job.line, reason);
                    next.reset();
                    continue;
                }
                next->resolved = true;
            }
            if (next->claimed)
                return true;
            const OutputClaims::Result claim = claims.Claim(next->target, next->job.line);
            if (claim.verdict == OutputClaims::Verdict::Wait)
                return false;
            if (claim.verdict == OutputClaims::Verdict::Refused) {
                report.Failed(next->job.line,
                              StripMessages::CannotWrite(next->job.output,
                                                         StripMessages::SameOutputAs(claim.by)));
                next.reset();
                continue;
            }
            next->claimed = true;
            sync.Watch(next->target); // before its picture is written
            return true;
        }
    };
    // A failed allocation in the main process fails the line it was for; the batch goes on.
    auto takeOrFail = [&](BatchLine& line) {
        try {
            take(line);
        } catch (const std::bad_alloc&) {
            report.Failed(line.number, StripMessages::NoMemory());
        }
    };
    const JobReport reported = [&](SentJob& job, bool made, const QString& reason) {
        done(job.line, job.output, job.target, made, reason);
    };

    std::vector<char> buffer(kReadBytes);
    std::vector<pollfd> fds;
    while (stopSignals.Caught() == 0) {
        // Reports that nobody reads, or pictures whose flush is slow: no more lines for now, so
        // that memory stays bounded; the batch still waits on everything else, a signal too.
        const bool backedUp = streams.Queued() > kQueuedMost || sync.Waiting() >= kUnflushedMost;
        BatchLine line;
        while (!backedUp && waiting.size() < kWaitingMost && reader.Next(&line))
            takeOrFail(line);
        report.Taken(reader.Taken(), reader.Lines());
        try {
            while (ready() && pool.Send(next->job, next->target))
                next.reset();
        } catch (const std::bad_alloc&) {
            if (next) {
                done(next->job.line, next->job.output, next->target, false,
                     StripMessages::NoMemory());
                next.reset();
            }
        }
        bool drewHere = false;
        if (next && next->claimed && pool.NoneCanRun()) {
            // Drawn here, one line at a time, so that a signal and the reports are seen
            // between two.
            QString reason;
            bool made = false;
            try {
                made =
                    MakeStripFileAt(service, next->job, next->target, &reason, Durability::Later);
            } catch (const std::bad_alloc&) {
                reason = StripMessages::NoMemory();
            }
            done(next->job.line, next->job.output, next->target, made, reason);
            next.reset();
            drewHere = true;
        }

        const bool linesLeft =
            reader.HasBufferedInput() || (inputEnded && !readError && !reader.Drained());
        const bool busy = !waiting.empty() || next || pool.InFlight() > 0;
        const bool unflushed = sync.Flushing() || sync.Waiting() > 0;
        if (inputEnded && !linesLeft && !busy && !unflushed)
            break;
        // A flush begins once the first picture waiting has waited kFlushAfterMs, or at once
        // when nothing is left to draw for now: a bot on an open pipe hears of each line at once.
        const bool idle = !busy && !linesLeft;
        bool flushedHere = false;
        if (!sync.Flushing() && sync.Waiting() > 0 &&
            (idle || sync.OldestWaitingMs() >= kFlushAfterMs || sync.Waiting() >= kUnflushedMost))
            flushedHere = beginFlush();

        // Lines read and room for them: take them without waiting. No room: wait for a worker.
        int timeout = -1;
        auto sooner = [&timeout](qint64 ms) {
            if (ms >= 0 && (timeout < 0 || ms < timeout))
                timeout = static_cast<int>(ms);
        };
        if (drewHere || flushedHere || (linesLeft && !backedUp && waiting.size() < kWaitingMost))
            sooner(0);
        if (!sync.Flushing() && sync.Waiting() > 0)
            sooner(std::max<qint64>(0, kFlushAfterMs - sync.OldestWaitingMs()));
        sooner(pool.Tend(reported));

        fds.clear();
        fds.push_back({stopSignals.Descriptor(), POLLIN, 0});
        const bool wantInput = !inputEnded && !reader.HasBufferedInput() && !backedUp;
        if (wantInput)
            fds.push_back({input, POLLIN, 0});
        if (sync.Flushing())
            fds.push_back({sync.Descriptor(), POLLIN, 0});
        pool.Watch(&fds);
        streams.Watch(&fds);
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            readError = errno; // no way left to wait for the input: the batch ends here
            break;
        }
        if (ready <= 0)
            continue;
        if (wantInput && fds[1].revents != 0) {
            const ssize_t got = ::read(input, buffer.data(), buffer.size());
            if (got > 0) {
                reader.Feed(QByteArray(buffer.data(), got));
            } else if (got == 0) {
                inputEnded = true;
                reader.Finish();
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                // The lines read so far are made; the one cut short and the rest are lost.
                readError = errno;
                inputEnded = true;
            }
        }
        pool.Handle(fds, reported);
        streams.Handle();
        if (sync.Flushing())
            flushEnded();
    }

    // After a stop signal, what is left has a bounded time: the flush of the pictures made, then
    // their reports; what is not written by then is counted as lost, never dropped silently.
    int stopped = stopSignals.Caught();
    QElapsedTimer sinceStop;
    auto noteStop = [&] {
        pool.Stop(); // the lines in flight and those never sent: no file, no record, not counted
        report.Note(StripMessages::Stopped(stopped));
        sinceStop.start();
    };
    if (stopped != 0)
        noteStop();
    auto stopLeftMs = [&](qint64 bound) -> int {
        if (stopped == 0)
            return 100; // no bound: look for a signal ten times a second
        return static_cast<int>(std::max<qint64>(0, bound - sinceStop.elapsed()));
    };
    for (;;) {
        if (!sync.Flushing() && sync.Waiting() > 0)
            beginFlush();
        if (!sync.Flushing())
            break;
        const int left = stopLeftMs(kStopFlushMs);
        if (stopped != 0 && left == 0)
            break;
        if (sync.WaitForEnd(left))
            flushEnded();
        if (stopped == 0 && (stopped = stopSignals.Caught()) != 0)
            noteStop();
    }
    // Files whose flush did not end in time are whole, but not known to be on the disk.
    for (const OutputSync::Made& picture : sync.GiveUp())
        report.Failed(picture.line,
                      StripMessages::CannotWrite(picture.output, StripMessages::NotFlushedInTime()),
                      true);
    if (readError != 0)
        report.Note(
            StripMessages::ReadFailed(options.batch, StripMessages::ReadFailureReason(readError)));

    auto drain = [&](qint64 bound) {
        while (!streams.Empty()) {
            const int left = stopLeftMs(bound);
            if (stopped != 0 && left == 0)
                break;
            fds.clear();
            fds.push_back({stopSignals.Descriptor(), POLLIN, 0});
            streams.Watch(&fds);
            (void)::poll(fds.data(), fds.size(), left);
            streams.Handle();
            if (stopped == 0 && (stopped = stopSignals.Caught()) != 0)
                noteStop();
        }
    };
    drain(kStopFlushMs + kStopReportsMs);
    streams.Abandon(); // what is left of the records is lost, and the summary says so
    report.Finish(clock.nsecsElapsed() / 1e9);
    drain(kStopFlushMs + kStopReportsMs + kStopSummaryMs);
    if (stopped != 0)
        return 128 + stopped;
    if (readError != 0)
        return ExitUsage;
    return report.failed() > 0 ? ExitSomeFailed : ExitMade;
}

} // namespace quillfen
