#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace quillfen::testing {

// What a command run on the X server did.
struct CommandResult {
    bool finished = false; // false: it did not start or ran past its time and was killed
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A private X server (Xvfb, which picks a free display itself) for end-to-end tests, and the
// tools that act on it as a person would: xdotool, xwininfo, ImageMagick's import. Xvfb runs no
// window manager, so windows have no frame there: a window's outer size is its client size.
class XvfbSession {
public:
    XvfbSession() = default;
    ~XvfbSession(); // stops the server
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Starts Xvfb with one screen of the given size and depth 24; false when it did not come up.
    bool Start(QSize screen = QSize(1024, 768), int timeoutMs = 10000);
    void Stop();
    bool IsRunning() const;
    QString Display() const { return display_; } // ":N"
    QString StartError() const { return startError_; }

    // The environment of a program on this display: DISPLAY set, Qt on xcb, no Wayland, and a
    // configuration folder of the session's own (XDG_CONFIG_HOME), so that what a program keeps
    // between runs (the save dialog's last folder) reaches no other test and not the user's.
    QProcessEnvironment Environment() const;

    // Runs a command on this display to its end (killed after timeoutMs).
    CommandResult Run(const QString& program, const QStringList& arguments,
                      int timeoutMs = 10000) const;

    // Starts a program on this display and leaves it running; its output channels are kept.
    std::unique_ptr<QProcess> Launch(const QString& program, const QStringList& arguments = {},
                                     const std::function<void()>& childSetup = {}) const;

    // The id of the first window whose name matches the (extended regular expression) pattern,
    // waiting for it to appear; empty when none did within the time.
    QString FindWindowByName(const QString& pattern, int timeoutMs = 10000) const;

    // A window's client area on the screen; null when the window is unknown.
    QRect WindowGeometry(const QString& windowId) const;

    // Screenshot of the whole screen (windowId "root") or of one window; null on failure.
    QImage Screenshot(const QString& windowId = QStringLiteral("root")) const;

    // Presses and releases keys (xdotool key names: "Right", "Escape", "Tab", "shift+Tab") on
    // the window that has the keyboard focus.
    bool Key(const QString& keys) const;

    // The id of the window that has the keyboard focus, empty when none.
    QString FocusedWindow() const;

    // Like FindWindowByName, but only windows that are mapped (shown): a dialog that was hidden
    // and kept by its program does not count.
    QString FindVisibleWindowByName(const QString& pattern, int timeoutMs = 10000) const;

    // The ids of every shown window whose name matches the pattern, without waiting.
    QStringList VisibleWindowsByName(const QString& pattern) const;

    // Waits until no shown window's name matches the pattern; false when one still does.
    bool WaitUntilNoVisibleWindow(const QString& pattern, int timeoutMs = 10000) const;

    // Moves the pointer to a screen position and clicks the left button there.
    bool Click(QPoint screen) const;

    // Types text as key presses on the window that has the keyboard focus. Characters that the
    // keyboard map lacks (Chinese) are first given keys of their own for the rest of the
    // session: xdotool would otherwise map a key for each one and undo that at once, and a
    // program that reads the map after the undo gets another character or none.
    bool Type(const QString& text, int delayMs = 12) const;

    // Screenshot of one area of the screen; null on failure.
    QImage ScreenshotArea(const QRect& area) const;

private:
    bool MapCharacters(const QString& text) const;

    QTemporaryDir configHome_;
    std::unique_ptr<QProcess> server_;
    QString display_;
    QString startError_;
    mutable QHash<char32_t, int> mappedKeys_; // character -> key code, for this server
    mutable QList<int> spareKeys_;            // key codes free to take a character
    mutable bool spareKeysRead_ = false;
};

} // namespace quillfen::testing
