#pragma once

#include <QObject>

class QLineEdit;

namespace quillfen {

// An edit box's selection is hidden while the box does not have the focus and shows again when
// the focus comes back: it is taken off when the focus leaves and put back, caret and all, when
// the focus returns. The box's own context menu (a popup) leaves it showing, as that menu acts
// on it.
class SelectionHider : public QObject {
    Q_OBJECT
public:
    explicit SelectionHider(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    int start_ = -1; // the hidden selection; -1 when there is none
    int length_ = 0;
    bool caretAtStart_ = false;
};

} // namespace quillfen
