// Start-up and the two ways out: the normal exit after the window closed, and the fatal error.
// What ends the process runs in a child copy of this binary (see ChildProcess.h).

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

#include "AddressSanitizer.h"
#include "ChildProcess.h"
#include "WindowFixture.h"
#include "app/FatalError.h"
#include "app/FatalErrorBox.h"
#include "app/Lifecycle.h"
#include "app/ProgramMain.h"
#include "app/WindowGlobals.h"
#include "core/Text.h"
#include "strip/DrawSurface.h"
#include "strip/TextArray.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

void Print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void PrintingExitRoutine() {
    Print(QStringLiteral("EXIT-ROUTINE-RAN"));
}

MainWindow* FindMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

// Lets this process map only headroom bytes more than it has mapped now, so that a larger
// request fails as on a machine out of memory.
void CapAddressSpace(int64_t headroom) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > cap)
        limit.rlim_cur = cap;
    setrlimit(RLIMIT_AS, &limit);
}

constexpr int64_t kHeadroom = int64_t{256} << 20;

// Once the loop runs, fail(window) ends the program; the box is logged and dismissed as a
// person would.
int FatalChild(const std::function<void(MainWindow&)>& fail) {
    InitGlobals();
    RegisterExitRoutine(PrintingExitRoutine);
    HandlerLog log;
    MainWindow* window = MainWindow::Load(LoggingHandlers(log));
    DismissMessageBoxesAndLog();
    QTimer::singleShot(0, [&fail, window] { fail(*window); });
    RunMessageLoop();
    Print(QStringLiteral("RETURNED-FROM-LOOP"));
    return NormalExit(0);
}

int FatalChild(int32_t code, const QString& message) {
    return FatalChild([code, message](MainWindow&) { ReportFatalError(code, message); });
}

// A handler whose allocation fails while the address space is capped. The memory it works
// on is mapped before the cap and never touched.
int FailedAllocationChild(const std::function<void(MainWindow&)>& allocate) {
    return FatalChild([&allocate](MainWindow& window) {
        CapAddressSpace(kHeadroom);
        DispatchEvent([&] { allocate(window); });
        Print(QStringLiteral("ALLOCATED"));
    });
}

// While the fatal error box is up, a person types into 编辑框2 and clicks 谷歌.
int FatalHoldChild() {
    InitGlobals();
    HandlerLog log;
    MainWindow* window = MainWindow::Load(LoggingHandlers(log));
    auto* edit = qobject_cast<QLineEdit*>(window->Control(QStringLiteral("编辑框2")));
    edit->setFocus();
    edit->setCursorPosition(0);
    auto* watcher = new QTimer(qApp);
    QObject::connect(watcher, &QTimer::timeout, [=, &log] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        watcher->stop();
        QTest::keyClick(window->windowHandle(), 'q');
        QTest::keyClick(window->windowHandle(), 'w');
        const QWidget* google = window->Control(QStringLiteral("单选框2"));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          google->mapTo(window, google->rect().center()));
        Print(QStringLiteral("EDIT: ") + edit->text());
        Print(QStringLiteral("GOOGLE-CHECKED: %1")
                  .arg(qobject_cast<QRadioButton*>(window->Control(QStringLiteral("单选框2")))
                           ->isChecked()));
        Print(QStringLiteral("CALLS: ") + log.calls.join(QLatin1Char(',')));
        Print(QStringLiteral("BOX-ICON: %1").arg(int(box->icon())));
        Print(QStringLiteral("BOX-OWNER: %1").arg(box->parentWidget() ? 1 : 0));
        box->buttons().constFirst()->click();
    });
    watcher->start(20);
    QTimer::singleShot(0, [] { ReportFatalError(FatalCode::IndexBelowOne); });
    RunMessageLoop();
    return NormalExit(0);
}

// The real program, closed with Esc once it runs.
int NormalExitChild() {
    QTimer::singleShot(100, [] {
        if (MainWindow* window = FindMainWindow())
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    });
    const int status = ProgramMain();
    Print(QStringLiteral("WINDOW-AFTER-MAIN: %1").arg(FindMainWindow() ? 1 : 0));
    Print(QStringLiteral("LAYOUTS-BEFORE-EXIT: %1").arg(EngineLayouts ? "set" : "null"));
    const int exitStatus = NormalExit(status);
    Print(QStringLiteral("LAYOUTS-AFTER-EXIT: %1").arg(EngineLayouts ? "set" : "null"));
    Print(QStringLiteral("HOLD-AFTER-EXIT: %1").arg(EventHold::IsHeld()));
    // The slot was emptied: running it again releases nothing.
    InitGlobals();
    RunExitRoutine();
    Print(QStringLiteral("SLOT-EMPTIED: %1").arg(EngineLayouts ? 1 : 0));
    return exitStatus;
}

int RunChildCase(const QString& name) {
    if (name == QStringLiteral("fatal-code-4"))
        return FatalChild(4, FatalErrorMessage(FatalCode::IndexBelowOne));
    if (name == QStringLiteral("fatal-code-0"))
        return FatalChild(0, QStringLiteral("分配 100 字节内存失败!"));
    if (name == QStringLiteral("alloc-split-copy")) {
        const Text words(qsizetype{1} << 30, Qt::Uninitialized);
        return FailedAllocationChild([&](MainWindow&) { SplitText(words, " "); });
    }
    if (name == QStringLiteral("alloc-edit-text")) {
        const QString typed(qsizetype{1} << 27, Qt::Uninitialized);
        return FailedAllocationChild([&](MainWindow&) { TextFromUnicode(typed); });
    }
    if (name == QStringLiteral("alloc-offscreen-image"))
        return FailedAllocationChild(
            [](MainWindow& window) { window.Panel().Resize(QSize(20000, 20000)); });
    if (name == QStringLiteral("alloc-inside-qt"))
        return FailedAllocationChild([](MainWindow&) {
            const QByteArray bytes(qsizetype{1} << 30, Qt::Uninitialized);
            Print(QStringLiteral("SIZE: %1").arg(bytes.size()));
        });
    if (name == QStringLiteral("alloc-outside-handler")) {
        // As Qt's own code throws when it cannot get memory while the loop runs, no handler
        // around it.
        DismissMessageBoxesAndLog();
        QTimer::singleShot(0, [] { throw std::bad_alloc(); });
        ProgramMain();
        Print(QStringLiteral("RETURNED-FROM-LOOP"));
        return NormalExit(0);
    }
    if (name == QStringLiteral("fatal-hold"))
        return FatalHoldChild();
    if (name == QStringLiteral("normal-exit"))
        return NormalExitChild();
    return 99;
}

QStringList Lines(const QByteArray& out) {
    return QString::fromUtf8(out).split(QLatin1Char('\n'));
}

// The text of the first logged box.
QString BoxText(const QByteArray& out) {
    const QString all = QString::fromUtf8(out);
    const qsizetype start = all.indexOf(QStringLiteral("BOX-TEXT: "));
    const qsizetype end = all.indexOf(QStringLiteral("\nBOX-END"));
    if (start < 0 || end < start)
        return {};
    return all.mid(start + 10, end - start - 10);
}

} // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void initializeMovesToExecutableFolder();
    void messageLoopReturnsAtOnceWithoutWindow();
    void fatalErrorBox_data();
    void fatalErrorBox();
    void fatalErrorBoxHoldsHandlers();
    void closingEndsWithStatusZeroAndFreesOnce();
};

void LifecycleTest::initializeMovesToExecutableFolder() {
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    InitializeApplication();
    const QString now = QDir::current().canonicalPath();
    QDir::setCurrent(before);
    QCOMPARE(now, QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

void LifecycleTest::messageLoopReturnsAtOnceWithoutWindow() {
    bool watchdog = false;
    QTimer::singleShot(3000, [&watchdog] {
        watchdog = true;
        QCoreApplication::quit();
    });
    QElapsedTimer clock;
    clock.start();
    RunMessageLoop();
    QVERIFY2(!watchdog, "the loop ran although no window was alive");
    QVERIFY(clock.elapsed() < 2000);
}

void LifecycleTest::fatalErrorBox_data() {
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("capped"); // runs with a capped address space
    QTest::newRow("code 4: heading, code line, message line")
        << "fatal-code-4"
        << "运行时出错!\n\n错误代码：4\n\n错误信息：数组成员引用下标必须大于等于1\n"
        << false;
    QTest::newRow("code 0 with a message: no code line")
        << "fatal-code-0"
        << "运行时出错!\n\n错误信息：分配 100 字节内存失败!\n"
        << false;
    // The byte counts are what each allocation asks for: the split's own copy of 1 GiB; the
    // GB18030 buffer for 2^27 UTF-16 units, twice their 2^28 bytes and 16 more; 20000 x 20000
    // pixels of 4 bytes.
    QTest::newRow("failed allocation: the split's copy of the words")
        << "alloc-split-copy"
        << "运行时出错!\n\n错误信息：分配 1073741824 字节内存失败!\n"
        << true;
    QTest::newRow("failed allocation: the text conversion of an edit box's content")
        << "alloc-edit-text"
        << "运行时出错!\n\n错误信息：分配 536870928 字节内存失败!\n"
        << true;
    QTest::newRow("failed allocation: the OffscreenImage")
        << "alloc-offscreen-image"
        << "运行时出错!\n\n错误信息：分配 1600000000 字节内存失败!\n"
        << true;
    QTest::newRow("failed allocation inside Qt: the event dispatch reports it, size unknown")
        << "alloc-inside-qt"
        << "运行时出错!\n\n错误信息：分配 0 字节内存失败!\n"
        << true;
    QTest::newRow("failed allocation inside Qt outside any handler: size unknown")
        << "alloc-outside-handler"
        << "运行时出错!\n\n错误信息：分配 0 字节内存失败!\n"
        << false;
}

void LifecycleTest::fatalErrorBox() {
    QFETCH(QString, child);
    QFETCH(QString, text);
    QFETCH(bool, capped);
#ifdef QUILLFEN_UNDER_ASAN
    if (capped)
        QSKIP("ASan maps terabytes for its shadow memory; with the address space capped, its "
              "own allocator dies before the program sees a failed allocation");
#else
    Q_UNUSED(capped);
#endif
    const ChildResult result = RunSelfAsChild(child);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 255); // -1 as Linux reports it
    const QStringList lines = Lines(result.out);
    QVERIFY2(lines.contains(QStringLiteral("BOX-TITLE: 错误")), result.out.constData());
    QCOMPARE(BoxText(result.out), text);
    // Neither FreeGlobals (here a printing stand-in) nor anything after the loop ran.
    QVERIFY2(!lines.contains(QStringLiteral("EXIT-ROUTINE-RAN")), result.out.constData());
    QVERIFY2(!lines.contains(QStringLiteral("RETURNED-FROM-LOOP")), result.out.constData());
    // The failing handler never went on past its allocation.
    QVERIFY2(!lines.contains(QStringLiteral("ALLOCATED")), result.out.constData());
    QVERIFY2(!result.out.contains("SIZE: "), result.out.constData());
}

void LifecycleTest::fatalErrorBoxHoldsHandlers() {
    const ChildResult result = RunSelfAsChild(QStringLiteral("fatal-hold"));
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 255);
    const QStringList lines = Lines(result.out);
    // The box has no owner and leaves the window usable: the controls take the input...
    QVERIFY2(lines.contains(QStringLiteral("EDIT: qwTamsel Ravik")), result.out.constData());
    QVERIFY2(lines.contains(QStringLiteral("GOOGLE-CHECKED: 1")), result.out.constData());
    // ...but after the created event no handler runs.
    QVERIFY2(lines.contains(QStringLiteral("CALLS: created")), result.out.constData());
    QVERIFY2(lines.contains(QStringLiteral("BOX-ICON: %1").arg(int(QMessageBox::Critical))),
             result.out.constData());
    QVERIFY2(lines.contains(QStringLiteral("BOX-OWNER: 0")), result.out.constData());
}

void LifecycleTest::closingEndsWithStatusZeroAndFreesOnce() {
    const ChildResult result = RunSelfAsChild(QStringLiteral("normal-exit"));
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    const QStringList expected{
        "WINDOW-AFTER-MAIN: 0",     // the window is gone when ProgramMain returns
        "LAYOUTS-BEFORE-EXIT: set", // FreeGlobals has not run yet...
        "LAYOUTS-AFTER-EXIT: null", // ...the normal exit runs it
        "HOLD-AFTER-EXIT: 1",
        "SLOT-EMPTIED: 1", // and only once
    };
    QStringList lines = Lines(result.out);
    lines.removeAll(QString());
    QCOMPARE(lines, expected);
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString child = ChildCaseName(argc, argv);
    if (!child.isEmpty()) {
        InstallFatalErrorBox(); // as start-up does
        return RunChildCase(child);
    }
    LifecycleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lifecycle.moc"
