/*
 * Follows left-button presses and releases on the window's platform window and calls released_
 * when a release lands on the label. A press records in pressOnMouseTaker_ whether a mouse-keeping
 * control got it, and the next release consumes that flag.
 */
#include "app/LinkReleaseFilter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace quillfen {
namespace {

// Whether a widget (or the control it belongs to) keeps the mouse while its button is down.
bool TakesTheMouse(const QWidget* widget) {
    // Climbs the parents but stops before the window itself; a null widget, from a press over none
    // of the program's widgets, gives false.
    for (; widget && !widget->isWindow(); widget = widget->parentWidget())
        if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget))
            return true;
    return false;
}

} // namespace

LinkReleaseFilter::LinkReleaseFilter(QWidget* window, QWidget* label,
                                     std::function<void()> released)
    : QObject(window), window_(window), label_(label), released_(std::move(released)) {}

bool LinkReleaseFilter::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || !label_ || watched != window_->windowHandle())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint global = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseButtonRelease) {
        // A press in an edit box dragged onto the label sets the flag, so that release raises
        // nothing.
        const bool fromMouseTaker = pressOnMouseTaker_;
        pressOnMouseTaker_ = false;
        if (!fromMouseTaker && QApplication::widgetAt(global) == label_)
            released_();
    } else {
        // A double-click arrives as a second press: each press starts afresh.
        pressOnMouseTaker_ = TakesTheMouse(QApplication::widgetAt(global));
    }
    // The event is only observed; returning true would keep it from the widgets.
    return false;
}

} // namespace quillfen
