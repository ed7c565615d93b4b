// quillfen-serve: the strip over HTTP, for chat bots and web pages.

#include <QGuiApplication>
#include <csignal>
#include <sys/resource.h>

#include "core/ProgramArguments.h"
#include "export/RenderService.h"
#include "serve/AccessLog.h"
#include "serve/ClientLimits.h"
#include "serve/HttpWorker.h"
#include "serve/ListenSocket.h"
#include "serve/LogWriter.h"
#include "serve/Metrics.h"
#include "serve/Privilege.h"
#include "serve/Responder.h"
#include "serve/ServeMessages.h"
#include "serve/ServeOptions.h"
#include "serve/Supervisor.h"

namespace {

enum ExitStatus { ExitStopped = 0, ExitCannotStart = 1, ExitUsage = 2 };

void PrintLine(const QString& message) {
    quillfen::WriteLogLine((QStringLiteral("quillfen-serve: ") + message).toUtf8());
}

// The service speaks for itself; Qt's notes about the environment (no XDG_RUNTIME_DIR) would
// only be noise in the journal.
void QuietQtNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        PrintLine(message);
}

// As many descriptors as the system allows: each connection is one.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace quillfen;
    std::signal(SIGPIPE, SIG_IGN);
    // Before the first line: no line may wait for the log's reader.
    OpenLog();

    ServeOptions options;
    QString usage;
    if (!ParseServeOptions(ProgramArguments(argc, argv), &options, &usage)) {
        PrintLine(usage);
        return ExitUsage;
    }
    if (options.action != ServeOptions::Action::Serve) {
        return PrintToStandardOutput(options.action == ServeOptions::Action::Help
                                         ? ServeMessages::HelpText()
                                         : ServeMessages::VersionText())
                   ? ExitStopped
                   : ExitCannotStart;
    }

    // Root serves nothing: with --user, root only binds the port, then becomes that user for
    // good before Qt, the fonts or any request are touched.
    if (RunsAsRoot() && options.user.isEmpty()) {
        PrintLine(ServeMessages::RefusesRoot());
        return ExitCannotStart;
    }
    RaiseDescriptorLimit();
    int listenFd = -1;
    QString bound;
    QString error;
    if (!OpenListeningSocket(options.listen, &listenFd, &bound, &error)) {
        PrintLine(ServeMessages::CannotListen(options.listen, error));
        return ExitCannotStart;
    }
    if (!options.user.isEmpty() && !DropPrivileges(options.user, &error)) {
        PrintLine(error);
        return ExitCannotStart;
    }

    // Off-screen, so a picture is the same on every machine, and the same as quillfen-strip's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQtNotes);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    Metrics* metrics = Metrics::CreateShared();
    const int workers = WorkerCount(options);
    // Room for every connection the workers may hold, refused ones included.
    ClientLimits* limits =
        ClientLimits::CreateShared(int64_t(workers) * 2 * options.maxConnections);
    if (!metrics || !limits) {
        PrintLine(ServeMessages::CannotListen(options.listen, QStringLiteral("mmap")));
        return ExitCannotStart;
    }
    CountLogDropsIn(metrics);

    // Drawn once here, the fonts and header pictures are in every worker from its start; each
    // worker then has the service to itself, as its own process.
    RenderService service(PrimaryScreenSettings());
    service.Prepare();
    Responder responder(service, *metrics, options);

    PrintLine(ServeMessages::Listening(bound, workers));
    Supervision plan;
    plan.workers = workers;
    plan.hangLimit = std::chrono::milliseconds(options.workerTimeoutMs);
    return SuperviseWorkers(
        plan,
        [&](int slot) {
            return ServeConnections(listenFd, options, responder, *metrics, *limits, slot);
        },
        *metrics);
}
