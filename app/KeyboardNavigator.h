#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace quillfen {

// Looks at every key press for a window before its focused control does: Tab and Shift+Tab walk
// the tab stops cyclically, the arrow keys switch between the radio buttons of a container and
// raise the new one's clicked event, Esc closes the window. Other keys pass on untouched.
// Installed on the application; it acts only on events for its own window.
class KeyboardNavigator : public QObject {
    Q_OBJECT
public:
    using ClickedEvent = std::function<void(QAbstractButton*)>;
    KeyboardNavigator(QWidget* window, QList<QWidget*> tabOrder, ClickedEvent clicked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(const QKeyEvent& key);
    QList<QWidget*> Candidates() const;
    void MoveFocus(bool forward);
    bool SwitchRadio(QAbstractButton* focused, bool forward);

    QPointer<QWidget> window_;
    QList<QPointer<QWidget>> tabOrder_;
    ClickedEvent clicked_;
};

} // namespace quillfen
