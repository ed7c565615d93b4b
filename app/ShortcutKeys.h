#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace quillfen {

// The window's two shortcuts, looked at before the focused control sees the key: Ctrl+S saves,
// Ctrl+C copies the strip unless the focused edit box has selected text, which it then copies
// itself as usual. Installed on the application; it acts only on events for its own window.
class ShortcutKeys : public QObject {
    Q_OBJECT
public:
    ShortcutKeys(QWidget* window, std::function<void()> copyStrip, std::function<void()> save);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> copyStrip_;
    std::function<void()> save_;
};

} // namespace quillfen
