#pragma once

#include <QAbstractButton>

namespace quillfen {

// Selects or deselects one radio button from code: no clicked event, and the other buttons of
// its container keep their state (the toolkit's exclusive grouping is set aside meanwhile).
inline void SetCheckedFromCode(QAbstractButton* button, bool checked) {
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

} // namespace quillfen
