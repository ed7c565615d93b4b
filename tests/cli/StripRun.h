#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace quillfen::testing {

// What one run of quillfen-strip did.
struct StripRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs program (by default the command) in folder with the arguments and the given standard
// input. exitCode stays -1 when it did not end by itself, a signal included.
inline StripRun RunStrip(const QStringList& arguments, const QString& folder = {},
                         const QByteArray& input = {},
                         const QString& program = QStringLiteral(QUILLFEN_STRIP)) {
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    StripRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(90000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace quillfen::testing
