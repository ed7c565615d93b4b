// The batch's worker processes, driven as the batch drives them: a worker killed in the middle
// of a picture fails its job with its own reason and leaves no temporary file (one is put where
// its write would be, so that the kill's timing does not matter), and the next job gets a new
// worker. Every wait is bounded.

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "Files.h"
#include "cli/StopSignals.h"
#include "cli/StripMessages.h"
#include "cli/StripWorkers.h"
#include "export/RenderService.h"

using namespace quillfen;

namespace {

struct Outcome {
    bool reported = false;
    bool made = false;
    QString reason;
};

// Waits on the workers as the batch does until every job sent is reported, or 20 s.
bool WaitForReports(StripWorkers& pool, std::map<int64_t, Outcome>& outcomes) {
    const QDeadlineTimer deadline(20000);
    while (pool.InFlight() > 0 && !deadline.hasExpired()) {
        std::vector<pollfd> fds;
        pool.Watch(&fds);
        if (::poll(fds.data(), fds.size(), 100) > 0)
            pool.Handle(fds, [&](SentJob& job, bool made, const QString& reason) {
                outcomes[job.line] = {true, made, reason};
            });
    }
    return pool.InFlight() == 0;
}

StripJob Job(int64_t line, const QString& output, const QString& words) {
    return {
        line, &EngineRow(EngineBaidu), TextFromUnicode(u"夸克"), TextFromUnicode(words), output, 1,
        {}};
}

} // namespace

class TestStripWorkers : public QObject {
    Q_OBJECT

private slots:
    void killedWorkerLeavesNoTemporaryFile() {
        QTemporaryDir dir;
        RenderService service(PrimaryScreenSettings());
        StopSignals stop;
        StripWorkers pool(service, 2, stop);
        std::map<int64_t, Outcome> outcomes;

        // A picture of a quarter of a million words: a worker draws it for a good while.
        const StripJob slow = Job(7, dir.filePath("7.png"), QString("字 ").repeated(260000));
        const QString temporary = dir.filePath(QString::fromLatin1(pool.TemporaryNameFor(7)));
        QVERIFY(testing::WriteAll(temporary, "half a picture"));
        FileTarget target;
        QCOMPARE(ResolveFileTarget(slow.output, &target), WriteFailure::None);
        QVERIFY(pool.Send(slow, target));
        QCOMPARE(pool.Processes().size(), size_t(1));
        QCOMPARE(::kill(pool.Processes()[0], SIGKILL), 0);

        QVERIFY(WaitForReports(pool, outcomes));
        QVERIFY(outcomes[7].reported && !outcomes[7].made);
        QCOMPARE(outcomes[7].reason, StripMessages::WorkerEnded());
        QCOMPARE(testing::Entries(dir.path()), QStringList());
        QCOMPARE(pool.Running(), size_t(0));

        const StripJob next = Job(8, dir.filePath("8.png"), "a b");
        QCOMPARE(ResolveFileTarget(next.output, &target), WriteFailure::None);
        QVERIFY(pool.Send(next, target));
        QVERIFY(WaitForReports(pool, outcomes));
        QVERIFY2(outcomes[8].made, qPrintable(outcomes[8].reason));
        QCOMPARE(testing::Entries(dir.path()), QStringList{"8.png"});
    }

    // The worker writes where the main process resolved the output, through the folder it holds:
    // a folder renamed and replaced after the resolution (or a link put in its place) does not
    // send the picture elsewhere. (Before, the worker resolved the path again.)
    void workerWritesWhereTheOutputWasResolved() {
        QTemporaryDir dir;
        RenderService service(PrimaryScreenSettings());
        StopSignals stop;
        StripWorkers pool(service, 2, stop);
        std::map<int64_t, Outcome> outcomes;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const StripJob job = Job(4, dir.filePath("sub/4.png"), "a b");
        FileTarget target;
        QCOMPARE(ResolveFileTarget(job.output, &target), WriteFailure::None);
        QVERIFY(QDir(dir.path()).rename("sub", "resolved"));
        QVERIFY(QDir(dir.path()).mkdir("sub"));

        QVERIFY(pool.Send(job, target));
        QVERIFY(WaitForReports(pool, outcomes));
        QVERIFY2(outcomes[4].made, qPrintable(outcomes[4].reason));
        QCOMPARE(testing::Entries(dir.filePath("resolved")), QStringList{"4.png"});
        QCOMPARE(testing::Entries(dir.filePath("sub")), QStringList());
    }

    // A worker stopped (SIGSTOP) with a job makes no progress: past its bound it is ended, its
    // job fails saying so, its temporary file goes, and the batch may go on.
    void stalledWorkerIsEnded() {
        QTemporaryDir dir;
        RenderService service(PrimaryScreenSettings());
        StopSignals stop;
        StripWorkers pool(service, 2, stop, WorkerLimits{300, 60000});
        const StripJob slow = Job(5, dir.filePath("5.png"), QString("字 ").repeated(260000));
        QVERIFY(
            testing::WriteAll(dir.filePath(QString::fromLatin1(pool.TemporaryNameFor(5))), "half"));
        FileTarget target;
        QCOMPARE(ResolveFileTarget(slow.output, &target), WriteFailure::None);
        QVERIFY(pool.Send(slow, target));
        const pid_t worker = pool.Processes().at(0);
        QCOMPARE(::kill(worker, SIGSTOP), 0);

        std::map<int64_t, Outcome> outcomes;
        const JobReport report = [&](SentJob& job, bool made, const QString& reason) {
            outcomes[job.line] = {true, made, reason};
        };
        const QDeadlineTimer deadline(20000);
        while (pool.InFlight() > 0 && !deadline.hasExpired()) {
            std::vector<pollfd> fds;
            pool.Watch(&fds);
            const int wait = pool.Tend(report);
            if (::poll(fds.data(), fds.size(), wait < 0 ? 100 : wait) > 0)
                pool.Handle(fds, report);
        }
        (void)::kill(worker, SIGKILL); // only if it was not ended
        QVERIFY(outcomes[5].reported && !outcomes[5].made);
        QCOMPARE(outcomes[5].reason, StripMessages::WorkerStalled(1));
        QCOMPARE(pool.Running(), size_t(0));
        QCOMPARE(::kill(worker, 0), -1); // reaped
        QCOMPARE(testing::Entries(dir.path()), QStringList());
    }

    // Stopped while a job is drawn: the worker is gone at once and its file with it.
    void stopRemovesWhatIsInFlight() {
        QTemporaryDir dir;
        StopSignals stop;
        RenderService service(PrimaryScreenSettings());
        StripWorkers pool(service, 2, stop);
        const StripJob slow = Job(3, dir.filePath("3.png"), QString("字 ").repeated(260000));
        QVERIFY(
            testing::WriteAll(dir.filePath(QString::fromLatin1(pool.TemporaryNameFor(3))), "half"));
        FileTarget target;
        QCOMPARE(ResolveFileTarget(slow.output, &target), WriteFailure::None);
        QVERIFY(pool.Send(slow, target));
        const pid_t worker = pool.Processes().at(0);

        pool.Stop();

        QCOMPARE(pool.Running(), size_t(0));
        QCOMPARE(::kill(worker, 0), -1); // reaped: no such process any more
        QCOMPARE(testing::Entries(dir.path()), QStringList());
    }
};

QTEST_MAIN(TestStripWorkers)
#include "test_strip_workers.moc"
