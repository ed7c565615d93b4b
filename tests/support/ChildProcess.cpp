/*
 * Lets a test run its own binary again and learn how that run ended. The parent passes --child and
 * a name, and the child finds that name in its arguments. Message boxes shown in the child become
 * lines on its standard output, which the parent gets back in the result.
 */
#include "ChildProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdio>

namespace quillfen::testing {

ChildResult RunSelfAsChild(const QString& name, int timeoutMs) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), name});
    ChildResult result;
    if (!child.waitForFinished(timeoutMs)) {
        // A child that runs out of time or never starts is reported as CrashExit with exitCode
        // still -1.
        child.kill();
        child.waitForFinished();
        result.status = QProcess::CrashExit;
    } else {
        result.status = child.exitStatus();
        result.exitCode = child.exitCode();
    }
    result.out = child.readAllStandardOutput();
    return result;
}

QString ChildCaseName(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--child") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return {};
}

void DismissMessageBoxesAndLog() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        std::printf("BOX-TITLE: %s\nBOX-TEXT: %s\nBOX-END\n", qPrintable(box->windowTitle()),
                    qPrintable(box->text()));
        // Flushed before the click, because the click may lead to the process ending without
        // emptying its buffers.
        std::fflush(stdout);
        box->buttons().constFirst()->click();
    });
    timer->start(20);
}

} // namespace quillfen::testing
