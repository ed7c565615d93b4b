#include "cli/BatchCommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

#include "cli/BatchLineReader.h"
#include "cli/BatchReader.h"
#include "cli/BatchReport.h"
#include "cli/OutputClaims.h"
#include "cli/OutputSync.h"
#include "cli/StandardStreams.h"
#include "cli/StopSignals.h"
#include "cli/StripCommand.h"
#include "cli/StripMessages.h"
#include "cli/StripWorkers.h"
#include "export/RenderService.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

namespace {

// Lines parsed and waiting for a worker: reading stops while this many wait, so a fast writer
// does not fill memory with a slow batch's lines.
constexpr size_t kWaitingMost = 32;
// Pictures written and waiting for their file system's flush. They are flushed (and reported)
// when this many wait, when the batch has caught up with its input, and at its end: one syncfs
// for thousands of pictures, and still each picture's report soon after it was drawn.
constexpr size_t kUnflushedMost = 4096;
constexpr size_t kReadBytes = 64 * 1024;

// Workers at most, whatever --jobs asks: more only wait for the cores and fill the memory.
constexpr int kJobsPerCore = 4;

// A descriptor of this batch's own, closed when it goes.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ > STDERR_FILENO)
            ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The next line to start: its output resolved (the only descriptor a line holds before it is
// sent) and, once no earlier line in flight writes that file, claimed.
struct Starting {
    StripJob job;
    FileTarget target;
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
    int inputFd = STDIN_FILENO;
    if (!fromStdin) {
        const QByteArray name =
            options.batchPath.isNull() ? QFile::encodeName(options.batch) : options.batchPath;
        do // a FIFO's open waits for its writer: a stop signal ends that wait
            inputFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        while (inputFd < 0 && errno == EINTR && stopSignals.Caught() == 0);
    }
    const OwnedFd input(inputFd);
    struct stat inputInfo {};
    if (input.get() >= 0 && ::fstat(input.get(), &inputInfo) == 0 && S_ISDIR(inputInfo.st_mode))
        errno = EISDIR;
    if (input.get() < 0 || S_ISDIR(inputInfo.st_mode)) {
        if (stopSignals.Caught() != 0)
            return 128 + stopSignals.Caught();
        PrintError(
            StripMessages::CannotReadBatch(options.batch, StripMessages::ReadFailureReason(errno)));
        return ExitUsage;
    }

    OutputPlace place;
    int rootFd = -1;
    if (!options.outputDir.isNull()) {
        const QByteArray name = options.outputDirPath.isNull()
                                    ? QFile::encodeName(options.outputDir)
                                    : options.outputDirPath;
        rootFd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) {
            PrintError(StripMessages::CannotOpenOutputDir(options.outputDir,
                                                          StripMessages::ReadFailureReason(errno)));
            return ExitUsage;
        }
        place = {rootFd, PathScope::Beneath};
    }
    const OwnedFd root(rootFd);

    BatchReport report(options.batch, options.json, isatty(STDERR_FILENO) == 1,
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
    std::vector<OutputSync::Made> unflushed;
    bool inputEnded = false;
    int readError = 0;

    // A picture counts as made only once its file system has been flushed.
    auto flush = [&] {
        std::unordered_set<int64_t> lost;
        for (const BatchError& error : sync.Sync(unflushed)) {
            lost.insert(error.line);
            report.Failed(error.line, error.reason, true);
        }
        for (const OutputSync::Made& picture : unflushed)
            if (lost.count(picture.line) == 0)
                report.Made(picture.line, picture.output);
        unflushed.clear();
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
        unflushed.push_back({line, output, target.Device()});
    };
    auto take = [&](BatchLine& line) {
        if (line.tooLong) {
            report.Failed(line.number, StripMessages::LineTooLong(line.length));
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
    // for it, and fails only if that line made its file.
    auto ready = [&]() -> bool {
        for (;;) {
            if (!next) {
                if (waiting.empty())
                    return false;
                next.emplace();
                next->job = std::move(waiting.front());
                waiting.pop_front();
                QString reason;
                if (!ResolveOutput(next->job, place, &next->target, &reason)) {
                    report.Failed(next->job.line, reason);
                    next.reset();
                    continue;
                }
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
    const JobReport reported = [&](SentJob& job, bool made, const QString& reason) {
        done(job.line, job.output, job.target, made, reason);
    };

    std::vector<char> buffer(kReadBytes);
    std::vector<pollfd> fds;
    while (stopSignals.Caught() == 0) {
        BatchLine line;
        while (waiting.size() < kWaitingMost && reader.Next(&line))
            take(line);
        report.Taken(reader.Taken());
        while (ready() && pool.Send(next->job, next->target))
            next.reset();
        if (next && next->claimed && pool.NoneCanRun()) {
            // Drawn here, one line at a time, so that a signal is seen between two.
            QString reason;
            const bool made =
                MakeStripFileAt(service, next->job, next->target, &reason, Durability::Later);
            done(next->job.line, next->job.output, next->target, made, reason);
            next.reset();
            continue;
        }

        const bool linesLeft =
            reader.HasBufferedInput() || (inputEnded && !readError && !reader.Drained());
        const bool busy = !waiting.empty() || next || pool.InFlight() > 0;
        if (inputEnded && !linesLeft && !busy)
            break;
        // Lines read and room for them: take them without waiting. No room: wait for a worker.
        const bool linesNow = linesLeft && waiting.size() < kWaitingMost;
        if (unflushed.size() >= kUnflushedMost)
            flush();

        fds.clear();
        fds.push_back({stopSignals.Descriptor(), POLLIN, 0});
        const bool wantInput = !inputEnded && !reader.HasBufferedInput();
        if (wantInput)
            fds.push_back({input.get(), POLLIN, 0});
        pool.Watch(&fds);
        // Nothing to draw and nothing read yet: the pictures so far are flushed and reported
        // before the batch waits, so that a bot on an open pipe hears of each line at once.
        const bool idle = !busy && !linesLeft && !unflushed.empty();
        const int ready = ::poll(fds.data(), fds.size(), linesNow || idle ? 0 : -1);
        if (ready < 0 && errno != EINTR) {
            readError = errno; // no way left to wait for the input: the batch ends here
            break;
        }
        if (ready == 0 && idle) {
            flush();
            continue;
        }
        if (ready <= 0)
            continue;
        if (wantInput && fds[1].revents != 0) {
            const ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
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
    }

    const int stopped = stopSignals.Caught();
    if (stopped != 0) {
        pool.Stop();
        report.Note(StripMessages::Stopped(stopped));
    }
    flush();
    if (readError != 0)
        report.Note(
            StripMessages::ReadFailed(options.batch, StripMessages::ReadFailureReason(readError)));
    report.Finish(clock.nsecsElapsed() / 1e9);
    if (stopped != 0)
        return 128 + stopped;
    if (readError != 0)
        return ExitUsage;
    return report.failed() > 0 ? ExitSomeFailed : ExitMade;
}

} // namespace quillfen
