/*
 * Puts a message handler in place for a guard's lifetime and queues what Qt reports meanwhile. A
 * fatal message about the platform plugin ends the process with one line; other messages reach the
 * previous handler later, in their original order. Handler and queue are globals, so guards must
 * not overlap.
 */
#include "app/DisplayCheck.h"

#include <QByteArray>
#include <QList>
#include <cstdio>
#include <cstdlib>

namespace quillfen {
namespace {

struct HeldNote {
    QtMsgType type;
    // Copies, since the context's pointers need not outlive the handler call.
    QByteArray file, function, category;
    int line;
    QString message;
};

QtMessageHandler gPrevious = nullptr;
QList<HeldNote> gHeld;

void PassOnHeldNotes() {
    for (const HeldNote& note : gHeld) {
        const QMessageLogContext context(note.file.constData(), note.line,
                                         note.function.constData(), note.category.constData());
        gPrevious(note.type, context, note.message);
    }
    gHeld.clear();
}

void HoldOrLeave(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt's last word when no platform plugin could start; it aborts right after.
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        const QByteArray line = (NoDisplayMessage() + QLatin1Char('\n')).toUtf8();
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
        // _Exit runs no destructors and need not flush, hence the fflush before it; the held notes
        // are dropped.
        std::_Exit(1);
    }
    if (type == QtFatalMsg) { // another fatal error: told as Qt tells it, with what led to it
        PassOnHeldNotes();
        gPrevious(type, context, message);
        return;
    }
    gHeld.append({type, context.file, context.function, context.category, context.line, message});
}

} // namespace

QString NoDisplayMessage() {
    return QStringLiteral("quillfen：找不到可用的图形显示；窗口需要 X11（DISPLAY）或 Wayland"
                          "（WAYLAND_DISPLAY，另需 qt6-wayland）");
}

NoDisplayGuard::NoDisplayGuard() {
    gPrevious = qInstallMessageHandler(HoldOrLeave);
}

NoDisplayGuard::~NoDisplayGuard() {
    // Restored before the replay, so that a message raised during it is not appended to the list
    // being walked.
    qInstallMessageHandler(gPrevious);
    PassOnHeldNotes();
}

} // namespace quillfen
