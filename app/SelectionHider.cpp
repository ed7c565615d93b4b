#include "app/SelectionHider.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace quillfen {

SelectionHider::SelectionHider(QLineEdit* edit) : QObject(edit), edit_(edit) {
    edit_->installEventFilter(this);
}

bool SelectionHider::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_)
        return false;
    // Runs before the box's own focus handling: Qt would drop the selection on some focus
    // changes and keep it showing on others.
    if (event->type() == QEvent::FocusOut) {
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
            return false;
        start_ = edit_->hasSelectedText() ? edit_->selectionStart() : -1;
        length_ = edit_->selectionLength();
        caretAtStart_ = edit_->cursorPosition() == start_;
        if (start_ >= 0)
            edit_->deselect();
    } else if (event->type() == QEvent::FocusIn && start_ >= 0) {
        if (start_ + length_ <= edit_->text().size()) {
            if (caretAtStart_)
                edit_->setSelection(start_ + length_, -length_);
            else
                edit_->setSelection(start_, length_);
        }
        start_ = -1;
    }
    return false;
}

} // namespace quillfen
