/*
 * Runs the program on its own X server and turns logical client rectangles into real clicks, keys
 * and screenshots. Start has to succeed first: it records the window's id and geometry, which
 * later calls use to aim and to check the keyboard focus. Text is typed only after the main window
 * has the focus, since keys sent earlier would go to another window.
 */
#include "RunningProgram.h"

#include "WaitUntil.h"

namespace quillfen::testing {

RunningProgram::~RunningProgram() {
    Stop();
}

bool RunningProgram::Start(const std::function<void()>& childSetup, const ScreenOptions& screen) {
    // Makes a second Start a restart; a Start that fails leaves what it launched until the next
    // Stop.
    Stop();
    screen_ = screen;
    if (!x_.Start(screen.size)) {
        error_ = x_.StartError();
        return false;
    }
    QHash<QString, QString> environment;
    if (screen.scaleFactor != 1)
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(screen.scaleFactor));
    program_ = x_.Launch(QStringLiteral(QUILLFEN_EXECUTABLE), {}, childSetup, environment);
    if (program_->state() != QProcess::Running) {
        error_ = QStringLiteral("the program did not start: ") + program_->errorString();
        return false;
    }
    windowId_ = x_.FindVisibleWindowByName(kMainWindowTitle);
    if (windowId_.isEmpty()) {
        error_ = QStringLiteral("no main window: ") +
                 QString::fromLocal8Bit(program_->readAllStandardError());
        return false;
    }
    // Read once: OnScreen adds this corner to every place, so clicks would miss if the window
    // moved later.
    window_ = x_.WindowGeometry(windowId_);
    // Shown is not yet painted: wait until the strip stands where the black root window was.
    const QImage shot = WaitForShot(client::kPanel, [](const QImage& panel) {
        return panel.pixelColor(panel.width() / 2, panel.height() / 2) != QColor(Qt::black);
    });
    // WaitForShot also returns its last picture when the time is up, so the colour is tested
    // again.
    if (shot.isNull() ||
        shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(Qt::black)) {
        error_ = QStringLiteral("the strip was never painted");
        return false;
    }
    return true;
}

// Asks the program to end and kills it if it is still there after 5 s. The X server goes last,
// because the program is its client.
void RunningProgram::Stop() {
    if (program_) {
        if (program_->state() != QProcess::NotRunning) {
            program_->terminate();
            if (!program_->waitForFinished(5000)) {
                program_->kill();
                program_->waitForFinished(2000);
            }
        }
        program_.reset();
    }
    x_.Stop();
    windowId_.clear();
    window_ = {};
}

QString RunningProgram::OpenSaveDialog() const {
    if (!ClickAt(client::kSaveButton))
        return {};
    const QString dialog = x_.FindVisibleWindowByName(kSaveDialogTitle, kFocusWaitMs);
    if (dialog.isEmpty() || !WaitUntil([&] { return x_.FocusedWindow() == dialog; }, kFocusWaitMs))
        return {};
    return dialog;
}

bool RunningProgram::WaitForReplaceQuestion(const QString& dialog) const {
    return WaitUntil(
        [&] {
            const QStringList windows = x_.VisibleWindowsByName(kSaveDialogTitle);
            const QString focused = x_.FocusedWindow();
            return windows.size() == 2 && windows.contains(focused) && focused != dialog;
        },
        kFocusWaitMs);
}

bool RunningProgram::ClickAt(const QRect& clientRect) const {
    // The centre of kSaveButton is (120, 285); at a scale factor of 2 the click lands 240 and 570
    // pixels from the window's corner.
    return x_.Click(OnScreen(clientRect.center()));
}

bool RunningProgram::ClickIntoMainWindow(const QRect& clientRect) const {
    // Keys go to the window that has the keyboard focus; after a box or dialog closes, the
    // program gives it back to the main window a moment later.
    return ClickAt(clientRect) &&
           WaitUntil([this] { return x_.FocusedWindow() == windowId_; }, kFocusWaitMs);
}

bool RunningProgram::ReplaceText(const QRect& editBox, const QString& text) const {
    if (!ClickIntoMainWindow(editBox) || !x_.Key(QStringLiteral("ctrl+a")))
        return false;
    // Typing nothing would leave the selected text in place, so a key deletes it.
    if (text.isEmpty())
        return x_.Key(QStringLiteral("BackSpace"));
    return x_.Type(text);
}

bool RunningProgram::AppendText(const QRect& editBox, const QString& text) const {
    return ClickIntoMainWindow(editBox) && x_.Key(QStringLiteral("End")) && x_.Type(text);
}

QImage RunningProgram::PanelShot() const {
    return x_.ScreenshotArea(OnScreen(client::kPanel));
}

QImage RunningProgram::WaitForShot(const QRect& clientRect,
                                   const std::function<bool(const QImage&)>& done,
                                   int timeoutMs) const {
    QImage shot;
    WaitUntil(
        [&] {
            shot = x_.ScreenshotArea(OnScreen(clientRect));
            // A null screenshot counts as not yet, so done is never given one.
            return !shot.isNull() && done(shot);
        },
        timeoutMs);
    return shot;
}

} // namespace quillfen::testing
