#include "cli/BatchCommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "cli/BatchReader.h"
#include "cli/OutputSync.h"
#include "cli/ProgressBar.h"
#include "cli/StripCommand.h"
#include "cli/StripMessages.h"
#include "cli/StripWorkers.h"
#include "export/RenderService.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

namespace {

// "FILE:LINE: reason", as compilers and grep name a place in a file.
QString AtLine(const QString& batch, int64_t line, const QString& reason) {
    return QStringLiteral("%1:%2: %3").arg(batch).arg(line).arg(reason);
}

} // namespace

int RunBatch(const StripOptions& options) {
    QElapsedTimer clock;
    clock.start();

    QFile file;
    const bool fromStdin = options.batch == QLatin1String("-");
    const bool opened = fromStdin
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(options.batch), file.open(QIODevice::ReadOnly));
    if (!opened) {
        PrintError(StripMessages::CannotReadBatch(options.batch, file.errorString()));
        return ExitUsage;
    }
    const BatchInput input = ReadBatch(file);

    const auto total = static_cast<int64_t>(input.jobs.size() + input.errors.size());
    ProgressBar progress(stderr, total, isatty(STDERR_FILENO) == 1);
    const QString prefix = QStringLiteral("quillfen-strip: ");
    int64_t failed = 0;
    for (const BatchError& error : input.errors) {
        progress.Print(prefix + AtLine(options.batch, error.line, error.reason));
        progress.Advance();
        ++failed;
    }

    // The screen's facts are read here, on the main thread; the workers are handed them.
    const ScreenSettings screen = PrimaryScreenSettings();
    RenderService(screen).Prepare();
    const int workers = options.jobs > 0
                            ? options.jobs
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    OutputSync sync(input.jobs);
    std::vector<const StripJob*> made;
    MakeStripFiles(input.jobs, workers, screen,
                   [&](const StripJob& job, bool ok, const QString& reason) {
                       if (ok) {
                           made.push_back(&job);
                       } else {
                           ++failed;
                           progress.Print(prefix + AtLine(options.batch, job.line, reason));
                       }
                       progress.Advance();
                   });
    progress.Finish();
    // A picture counts as made only once it is on the disk.
    const std::vector<BatchError> unsynced = sync.Sync(made);
    for (const BatchError& error : unsynced)
        PrintError(AtLine(options.batch, error.line, error.reason));
    failed += static_cast<int64_t>(unsynced.size());

    PrintError(StripMessages::Summary(static_cast<int64_t>(made.size() - unsynced.size()), failed,
                                      clock.nsecsElapsed() / 1e9));
    return failed > 0 ? ExitSomeFailed : ExitMade;
}

} // namespace quillfen
