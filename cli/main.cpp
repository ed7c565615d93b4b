// quillfen-strip: the window's strip as picture files, from the command line or a batch.

#include <QGuiApplication>
#include <csignal>
#include <new>

#include "cli/BatchCommand.h"
#include "cli/PrintError.h"
#include "cli/StandardStreams.h"
#include "cli/StripCommand.h"
#include "cli/StripMessages.h"
#include "cli/StripOptions.h"
#include "core/ProgramArguments.h"
#include "core/RoutineError.h"

namespace {

// The command speaks for itself (its messages and its exit status); Qt's own notes about the
// environment (no XDG_RUNTIME_DIR, say) would only be noise in a script's log.
void QuietQtNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        quillfen::PrintError(message);
}

} // namespace

int main(int argc, char** argv) {
    using namespace quillfen;
    OccupyClosedStandardStreams();
    // A file size limit makes a write fail, and the failure is reported, instead of ending the
    // process half way through a batch.
    std::signal(SIGXFSZ, SIG_IGN);

    StripOptions options;
    QString usage;
    if (!ParseStripOptions(ProgramArgumentBytes(argc, argv), &options, &usage)) {
        PrintError(usage);
        return ExitUsage;
    }
    if (options.action == StripOptions::Action::Help ||
        options.action == StripOptions::Action::Version) {
        return PrintToStandardOutput(options.action == StripOptions::Action::Help
                                         ? StripMessages::HelpText()
                                         : StripMessages::VersionText())
                   ? ExitMade
                   : ExitSomeFailed;
    }

    // Always off-screen, so a picture is the same on every machine: 96 dots per inch, like a
    // default desktop. Qt sees no arguments of ours: it would take some (-platform, -style).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQtNotes);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    // The layers report what breaks inside them; a picture that fails that way fails on its own
    // (the batch goes on), and anything that still gets here fails the command, not a crash.
    try {
        return options.action == StripOptions::Action::Batch ? RunBatch(options)
                                                             : DrawOneStrip(options);
    } catch (const RoutineError& error) {
        PrintError(error.Message());
    } catch (const std::bad_alloc&) {
        PrintError(RoutineError::FailedAllocation(0).Message());
    }
    return ExitSomeFailed;
}
