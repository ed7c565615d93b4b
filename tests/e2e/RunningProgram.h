// The real program on its own X server, and what a person does with its window: click into the
// edit boxes and type, move between controls with the keyboard, look at the strip.
#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "XvfbSession.h"

namespace quillfen::testing {

// Places in the window's client area, as the window definition gives them (group frames are
// the origin of their children).
namespace client {
inline constexpr QRect kPanel(7, 8, 659, 127);                        // 画板1
inline constexpr QRect kTermEdit(288 + 112, 144 + 22, 180, 20);       // 编辑框1 in 分组框2
inline constexpr QRect kSuggestionEdit(288 + 112, 144 + 61, 180, 20); // 编辑框2 in 分组框2
inline constexpr QRect kBaiduRadio(72 + 20, 144 + 44, 48, 14);        // 单选框1 in 分组框1
inline constexpr QRect kGoogleRadio(72 + 114, 144 + 44, 48, 14);      // 单选框2 in 分组框1
inline constexpr QRect kSaveButton(71, 270, 100, 32);                 // 按钮1
} // namespace client

inline const QString kMainWindowTitle = QStringLiteral("^Quillfen  BY：Tamsel$");
// The save dialog (and the question it asks about an existing file), and the two boxes a save
// ends with.
inline const QString kSaveDialogTitle = QStringLiteral("^请选择图片保存位置$");
inline const QString kSavedTitle = QStringLiteral("^恭喜你！$");
inline const QString kFailedTitle = QStringLiteral("^错误$");

// How the program is started: the screen's size and the scale factor Qt gives its windows there
// (QT_SCALE_FACTOR); the client places below are logical, and the screen's pixels are that many
// times as many.
struct ScreenOptions {
    QSize size{1024, 768};
    int scaleFactor = 1;
};

class RunningProgram {
public:
    RunningProgram() = default;
    ~RunningProgram(); // ends the program, then the server
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Starts Xvfb and the program and waits until the window shows its strip. On failure the
    // reason is in Error(). childSetup, when given, runs in the program's process before it
    // starts (a resource limit, a signal's disposition).
    bool Start(const std::function<void()>& childSetup = {}, const ScreenOptions& screen = {});
    void Stop();
    QString Error() const { return error_; }

    const XvfbSession& X() const { return x_; }
    QProcess& Process() { return *program_; }
    QString WindowId() const { return windowId_; }

    // A place of the client area on the screen, in the screen's pixels.
    QPoint OnScreen(QPoint clientPoint) const {
        return window_.topLeft() + clientPoint * screen_.scaleFactor;
    }
    QRect OnScreen(const QRect& clientRect) const {
        return QRect(OnScreen(clientRect.topLeft()), clientRect.size() * screen_.scaleFactor);
    }

    // Clicks the middle of a control.
    bool ClickAt(const QRect& clientRect) const;

    // Replaces an edit box's text as a person does: click into it, select all, type. An empty
    // text deletes the selection.
    bool ReplaceText(const QRect& editBox, const QString& text) const;

    // Types text at the end of an edit box's text.
    bool AppendText(const QRect& editBox, const QString& text) const;

    // Screenshot of 画板1's area; null on failure.
    QImage PanelShot() const;

    // Clicks 按钮1 and waits until the save dialog shows with the keyboard focus (which it puts
    // into its name field before it shows); the dialog's window id, empty when none came.
    QString OpenSaveDialog() const;

    // Waits until the dialog's question about replacing an existing file shows over it with the
    // keyboard focus: the question carries the dialog's title, so two such windows show.
    bool WaitForReplaceQuestion(const QString& dialog) const;

    // Screenshots of a client area until the condition holds or the time is up; the last one
    // taken.
    QImage WaitForShot(const QRect& clientRect, const std::function<bool(const QImage&)>& done,
                       int timeoutMs = 5000) const;

private:
    // Clicks a control and waits until the main window has the keyboard focus.
    bool ClickIntoMainWindow(const QRect& clientRect) const;

    // Generous, for sanitizer builds on a loaded machine.
    static constexpr int kFocusWaitMs = 20000;

    XvfbSession x_;
    ScreenOptions screen_;
    std::unique_ptr<QProcess> program_;
    QString windowId_;
    QRect window_;
    QString error_;
};

} // namespace quillfen::testing
