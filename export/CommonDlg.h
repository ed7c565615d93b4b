#pragma once

#include <QString>

class QWidget;

namespace quillfen {

// A save-file dialog component holding its settings; 通用对话框1's by default.
class CommonDlg {
public:
    // Shows the dialog modally over owner; true when the user confirmed a file, FileName then
    // holding its full path. False leaves FileName as it was.
    bool OpenDialog(QWidget* owner);
    QString FileName;
};

} // namespace quillfen
