/*
 * Turns the save and copy keys into calls of two callbacks, by filtering key presses when they
 * reach the window's QWindow; returning true keeps the key from the focused widget.
 */
#include "app/ShortcutKeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>

namespace quillfen {

ShortcutKeys::ShortcutKeys(QWidget* window, std::function<void()> copyStrip,
                           std::function<void()> save)
    : QObject(window), window_(window), copyStrip_(std::move(copyStrip)), save_(std::move(save)) {}

bool ShortcutKeys::eventFilter(QObject* watched, QEvent* event) {
    // An application filter sees one key press again for each receiver, first the QWindow and then
    // widgets; matching windowHandle() alone keeps an action from running twice.
    if (event->type() != QEvent::KeyPress || !window_ || watched != window_->windowHandle())
        return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (key.matches(QKeySequence::Save)) {
        save_();
        return true;
    }
    if (key.matches(QKeySequence::Copy)) {
        const auto* edit = qobject_cast<const QLineEdit*>(window_->focusWidget());
        if (edit && edit->hasSelectedText())
            return false; // the edit box copies its text
        copyStrip_();
        return true;
    }
    return false;
}

} // namespace quillfen
