#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace quillfen {

// Raises a label's left-button-released event as the reference platform delivers it: whenever
// the left button goes up with the pointer over the label, wherever it went down, unless the
// press began on a control that keeps the mouse while its button is down (a button, a radio
// button, an edit box). Qt sends a release to the widget that got the press, so the filter
// looks at the window's raw mouse events and finds the widget under the pointer itself.
// Installed on the application; it acts only on events for its own window, and runs the event
// before any widget sees the release.
class LinkReleaseFilter : public QObject {
    Q_OBJECT
public:
    LinkReleaseFilter(QWidget* window, QWidget* label, std::function<void()> released);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> label_;
    std::function<void()> released_;
    bool pressOnMouseTaker_ = false;
};

} // namespace quillfen
