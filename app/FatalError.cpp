/*
 * Brings each kind of error down to a code and a message, shows them through the installed
 * reporter or on standard error, and ends the process. The other overloads all end in the
 * two-argument one.
 */
#include "app/FatalError.h"

#include <cstdio>
#include <cstdlib>

namespace quillfen {
namespace {

FatalErrorReporter gReporter = nullptr;

} // namespace

QString FatalErrorBoxText(int32_t code, const QString& message) {
    // Line breaks are this platform's own; the box's lines are those of the original layout.
    QString text = QStringLiteral("运行时出错!\n\n");
    if (code != 0)
        text += QStringLiteral("错误代码：%1\n\n").arg(code);
    if (!message.isEmpty())
        text += QStringLiteral("错误信息：") + message + QLatin1Char('\n');
    return text;
}

void SetFatalErrorReporter(FatalErrorReporter reporter) {
    // Null brings back the output to standard error.
    gReporter = reporter;
}

void ReportFatalError(int32_t code, const QString& message) {
    // The process lives until the reporter returns, so a box can wait here for the user.
    if (gReporter)
        gReporter(code, message);
    else
        std::fputs(FatalErrorBoxText(code, message).toLocal8Bit().constData(), stderr);
    // Null flushes every open output stream, as _Exit need not; a POSIX shell sees the -1 as 255.
    std::fflush(nullptr);
    std::_Exit(-1);
}

void ReportFatalError(FatalCode code) {
    ReportFatalError(static_cast<int32_t>(code), FatalErrorMessage(code));
}

void ReportFatalError(const RoutineError& error) {
    ReportFatalError(static_cast<int32_t>(error.Code()), error.Message());
}

void ReportFailedAllocation(int64_t bytes) {
    ReportFatalError(RoutineError::FailedAllocation(bytes));
}

} // namespace quillfen
