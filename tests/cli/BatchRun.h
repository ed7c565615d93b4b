#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <sys/types.h>
#include <vector>

#include "Files.h"
#include "WaitUntil.h"
#include "export/PictureFile.h"
#include "export/RenderService.h"
#include "strip/EngineTable.h"
#include "strip/ScreenSettings.h"

namespace quillfen::testing {

// One batch line, JSON as a bot would write it.
inline QByteArray BatchLine(const QString& engine, const QString& term, const QString& words,
                            const QString& output) {
    const QJsonObject line{
        {"engine", engine}, {"term", term}, {"words", words}, {"output", output}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// The bytes a picture file of these texts must hold, from the render service the command uses.
inline QByteArray ExpectedFile(const QString& engine, const QString& term, const QString& words,
                               const QString& name) {
    RenderService service(PrimaryScreenSettings());
    ByteString bytes;
    QString error;
    (void)service.Render(
        {FindEngine(engine), TextFromUnicode(term), TextFromUnicode(words), FormatForPath(name)},
        &bytes, &error);
    return bytes;
}

// The processes whose parent is pid, from /proc.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t child = entry.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = ReadFile("/proc/" + entry + "/stat");
        // "pid (name) state ppid ...": the name may hold spaces, so count from its ')'.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == pid)
            children.push_back(child);
    }
    return children;
}

// Whether a process of that id still exists (and is not a zombie waiting for its parent).
inline bool ProcessExists(pid_t pid) {
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// The hidden temporary files a write leaves beside its target if it is cut short.
inline QStringList TemporaryFiles(const QString& folder) {
    return Entries(folder).filter(QStringLiteral(".quillfen-"));
}

// quillfen-strip running with its standard input held open by the test, its output read as it
// comes. Every wait is bounded.
class RunningBatch {
public:
    RunningBatch(const QStringList& arguments, const QString& folder,
                 std::function<void()> childSetup = {}) {
        process_.setWorkingDirectory(folder);
        if (childSetup)
            process_.setChildProcessModifier(childSetup);
        process_.start(QStringLiteral(QUILLFEN_STRIP), arguments);
        started_ = process_.waitForStarted(10000);
    }
    ~RunningBatch() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    bool Started() const { return started_; }
    pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }
    void Write(const QByteArray& bytes) {
        process_.write(bytes);
        process_.waitForBytesWritten(10000);
    }
    void CloseInput() { process_.closeWriteChannel(); }
    bool Running() const { return process_.state() == QProcess::Running; }

    // Everything written so far.
    const QByteArray& Out() {
        out_ += process_.readAllStandardOutput();
        return out_;
    }
    QString Err() {
        err_ += process_.readAllStandardError();
        return QString::fromUtf8(err_);
    }
    // Its exit status once it ended by itself (a status of 130 included), or -1.
    int Finish(int timeoutMs = 60000) {
        if (!process_.waitForFinished(timeoutMs) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        (void)Out();
        (void)Err();
        return process_.exitCode();
    }

private:
    QProcess process_;
    bool started_ = false;
    QByteArray out_;
    QByteArray err_;
};

} // namespace quillfen::testing
