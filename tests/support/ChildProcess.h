#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quillfen::testing {

// What a child run of the test binary did.
struct ChildResult {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out; // the child's standard output
};

// Runs this test binary again as a child with "--child NAME" (and the offscreen platform), for
// behaviour that ends the process. A test's main hands such a run to RunChildCase instead.
ChildResult RunSelfAsChild(const QString& name, int timeoutMs = 20000);

// The name after "--child", or empty in the parent.
QString ChildCaseName(int argc, char** argv);

// In a child: once a modal message box is up, writes "BOX-TITLE: ..." and "BOX-TEXT: ..." lines
// (the text with its line breaks kept) to standard output and presses its first button, as a
// person would dismiss it. Keeps watching, so every box shown is logged.
void DismissMessageBoxesAndLog();

} // namespace quillfen::testing
