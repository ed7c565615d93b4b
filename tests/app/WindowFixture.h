#pragma once

// Loads the real main window with handlers that only log their calls, and drives it through
// its platform window as a person would.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include "app/MainWindow.h"

namespace quillfen::testing {

struct HandlerLog {
    QStringList calls; // "created", "term", "suggestion", "baidu", "google", "save", "link"
    bool createdVisible = true; // whether the window was visible when its created handler ran
    QStringList focusAtCall;    // per call of a strip handler: the focused control's name
    QStringList checkedAtCall;  // per call of a strip handler: the selected radio buttons

    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
    void Note(const QString& call, StripView& view) {
        calls << call;
        auto& window = dynamic_cast<MainWindow&>(view);
        const QWidget* focus = window.focusWidget();
        focusAtCall << (focus ? focus->objectName() : QString());
        QStringList checked;
        for (const QString& name : {QStringLiteral("单选框1"), QStringLiteral("单选框2")})
            if (qobject_cast<QRadioButton*>(window.Control(name))->isChecked())
                checked << name;
        checkedAtCall << checked.join(QLatin1Char(','));
    }
};

inline WindowHandlers LoggingHandlers(HandlerLog& log) {
    WindowHandlers handlers;
    handlers.windowCreated = [&log](StripView& view) {
        log.createdVisible = dynamic_cast<QWidget&>(view).isVisible();
        log.Note(QStringLiteral("created"), view);
    };
    handlers.termChanged = [&log](StripView& view) { log.Note(QStringLiteral("term"), view); };
    handlers.suggestionChanged = [&log](StripView& view) {
        log.Note(QStringLiteral("suggestion"), view);
    };
    handlers.engineClicked = [&log](StripView& view, const EngineProfile& engine) {
        log.Note(engine.key, view);
    };
    handlers.saveClicked = [&log](const DrawSurface&, CommonDlg&, QWidget*) {
        log.calls << QStringLiteral("save");
    };
    handlers.linkReleased = [&log] { log.calls << QStringLiteral("link"); };
    return handlers;
}

// A loaded window, shown and active, deleted at the end of the test.
class WindowFixture {
public:
    // With the logging handlers, or with the given ones (log then stays empty).
    WindowFixture() { Load(LoggingHandlers(log)); }
    explicit WindowFixture(WindowHandlers handlers) { Load(std::move(handlers)); }
    ~WindowFixture() { delete window_.data(); }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    MainWindow* window() const { return window_; }
    QWindow* handle() const { return window_->windowHandle(); }
    template <typename T = QWidget> T* control(const QString& name) const {
        return qobject_cast<T*>(window_->Control(name));
    }
    QString focusName() const {
        const QWidget* focus = window_ ? window_->focusWidget() : nullptr;
        return focus ? focus->objectName() : QString();
    }
    // A point of a control in the window's coordinates.
    QPoint pointIn(const QString& name, QPoint offset) const {
        return control(name)->mapTo(window_, offset);
    }
    QPoint centreOf(const QString& name) const {
        return pointIn(name, control(name)->rect().center());
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(handle(), key, modifiers);
    }
    // Presses Tab until the named control has the focus; false when it never does.
    [[nodiscard]] bool tabTo(const QString& name) const {
        for (int presses = 0; presses < 8 && focusName() != name; ++presses)
            key(Qt::Key_Tab);
        return focusName() == name;
    }
    void type(const QString& text) const {
        for (const QChar c : text)
            QTest::keyClick(handle(), c.toLatin1());
    }
    void click(const QString& name) const {
        QTest::mouseClick(handle(), Qt::LeftButton, {}, centreOf(name));
    }

    HandlerLog log;

private:
    void Load(WindowHandlers handlers) {
        window_ = MainWindow::Load(std::move(handlers));
        QVERIFY(QTest::qWaitForWindowActive(window_));
    }
    QPointer<MainWindow> window_;
};

} // namespace quillfen::testing
