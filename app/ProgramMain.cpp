#include "app/ProgramMain.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <algorithm>
#include <csignal>
#include <new>

#include "app/FatalError.h"
#include "app/FatalErrorBox.h"
#include "app/Lifecycle.h"
#include "app/LightPalette.h"
#include "app/MainWindow.h"
#include "app/QtTranslation.h"
#include "app/WindowGlobals.h"
#include "strip/SimplifiedChinese.h"

namespace quillfen {
namespace {

QPointer<MainWindow> gMainWindow;

bool AnyWindowAlive() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* window) { return window->isVisible(); });
}

} // namespace

void InitializeApplication() {
    // A write past the process's file-size limit (ulimit -f) fails with EFBIG and is told like
    // any failed save; by default the kernel's SIGXFSZ would end the program with the texts lost.
    std::signal(SIGXFSZ, SIG_IGN);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    InstallFatalErrorBox();
    InstallQtChineseTranslation();
    // The dialogs and message boxes keep the window's light look too, whatever the desktop's.
    QApplication::setPalette(LightPalette());
    // Their Chinese takes Simplified shapes, as the window's does. Set only where it changes
    // something: a font set by the program no longer follows the desktop's.
    const QFont general = QApplication::font();
    if (const QFont simplified = WithSimplifiedChinese(general); simplified != general)
        QApplication::setFont(simplified);
}

int LoadMainWindow() {
    gMainWindow = MainWindow::Load();
    return 0;
}

void RunMessageLoop() {
    if (AnyWindowAlive())
        QApplication::exec();
    // A closed window deletes itself from the loop; make sure it is gone once the loop is over.
    delete gMainWindow.data();
}

int ProgramMain() {
    InitializeApplication();
    try {
        InitGlobals();
        RegisterExitRoutine(FreeGlobals);
        LoadMainWindow();
        RunMessageLoop();
    } catch (const RoutineError& error) {
        // Building the window (its panel's OffscreenImage) failed outside any handler.
        ReportFatalError(error);
    } catch (const std::bad_alloc&) {
        // Qt could not get memory outside any handler (those report on their own) and let the
        // std::bad_alloc out of its loop; it does not say how much was asked for.
        ReportFailedAllocation(0);
    }
    return 0;
}

int NormalExit(int status) {
    EventHold::Raise(); // never lowered again
    RunExitRoutine();
    return status;
}

} // namespace quillfen
