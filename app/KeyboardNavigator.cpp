/*
 * Turns key presses on the window's platform window into focus moves, radio switches or closing
 * the window. eventFilter hands each press to HandleKey, whose true result swallows the key while
 * false lets it travel on to the focused control. MoveFocus and SwitchRadio both start from
 * Candidates, which is rebuilt from tabOrder_ at every key, so hidden, disabled or destroyed
 * widgets drop out.
 */
#include "app/KeyboardNavigator.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QWidget>
#include <QWindow>

#include "app/CheckState.h"

namespace quillfen {

KeyboardNavigator::KeyboardNavigator(QWidget* window, QList<QWidget*> tabOrder,
                                     ClickedEvent clicked)
    : QObject(window), window_(window), clicked_(std::move(clicked)) {
    // Stored as QPointer, so a widget deleted later reads as null instead of dangling.
    for (QWidget* widget : tabOrder)
        tabOrder_.append(widget);
}

bool KeyboardNavigator::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the window's platform window first, then its focused control: looking at it
    // here comes before any control's own handling (and before Qt's own Tab order).
    if (event->type() != QEvent::KeyPress || !window_ || watched != window_->windowHandle())
        return false;
    return HandleKey(*static_cast<QKeyEvent*>(event));
}

bool KeyboardNavigator::HandleKey(const QKeyEvent& key) {
    // Keys on the number pad carry KeypadModifier; without masking it out their arrows would not
    // count as plain.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool shiftOnly = modifiers == Qt::ShiftModifier;
    switch (key.key()) {
    case Qt::Key_Escape:
        if (!plain)
            return false;
        window_->close();
        return true;
    case Qt::Key_Tab:
        if (plain || shiftOnly) {
            MoveFocus(plain);
            return true;
        }
        return false;
    case Qt::Key_Backtab: // what Shift+Tab arrives as
        if (plain || shiftOnly) {
            MoveFocus(false);
            return true;
        }
        return false;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
        auto* radio = qobject_cast<QRadioButton*>(window_->focusWidget());
        // With focus elsewhere, such as in an edit box, the arrow goes on to that control and
        // moves its cursor.
        if (!plain || !radio)
            return false;
        return SwitchRadio(radio, key.key() == Qt::Key_Right || key.key() == Qt::Key_Down);
    }
    default:
        return false;
    }
}

QList<QWidget*> KeyboardNavigator::Candidates() const {
    QList<QWidget*> candidates;
    for (const QPointer<QWidget>& widget : tabOrder_)
        if (widget && widget->isVisible() && widget->isEnabled())
            candidates.append(widget);
    return candidates;
}

void KeyboardNavigator::MoveFocus(bool forward) {
    const QList<QWidget*> candidates = Candidates();
    if (candidates.isEmpty())
        return;
    const qsizetype count = candidates.size();
    const qsizetype current = candidates.indexOf(window_->focusWidget());
    qsizetype next;
    if (current < 0)
        next = forward ? 0 : count - 1;
    else
        next = (current + (forward ? 1 : count - 1)) % count;
    candidates[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool KeyboardNavigator::SwitchRadio(QAbstractButton* focused, bool forward) {
    QList<QAbstractButton*> group;
    for (QWidget* candidate : Candidates()) {
        auto* radio = qobject_cast<QRadioButton*>(candidate);
        if (radio && radio->parentWidget() == focused->parentWidget())
            group.append(radio);
    }
    const qsizetype count = group.size();
    const qsizetype current = group.indexOf(focused);
    // A focused button outside the tab order is not in the group; the arrow is still swallowed.
    if (current < 0)
        return true;
    QAbstractButton* target = group[(current + (forward ? 1 : count - 1)) % count];
    if (target == focused)
        return true;
    // Goes through all direct radio children, including hidden or disabled ones that Candidates
    // leaves out, so none of them stays checked beside the target.
    for (QRadioButton* sibling :
         focused->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        SetCheckedFromCode(sibling, false);
    SetCheckedFromCode(target, true);
    const QPointer<QAbstractButton> guard(target);
    clicked_(target);
    if (guard) // a handler may have taken the window down
        guard->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace quillfen
