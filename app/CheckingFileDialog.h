#pragma once

#include <QFileDialog>

namespace quillfen {

// Qt's own file dialog with the save checks done before it closes, on the name as it will be
// used: a bare name gets the suffix of the chosen file type (else the default suffix) first, then a
// name of a picture type the program does not write is refused (IsUnwrittenPictureType), a name in
// a folder that does not exist is refused (when the folder must exist) and an existing file asks
// before it is replaced (unless DontConfirmOverwrite is set). Qt's dialog would check the name
// without the suffix and accept a missing folder. Its icons come from the files' names alone.
class CheckingFileDialog : public QFileDialog {
public:
    explicit CheckingFileDialog(QWidget* parent = nullptr);

    void SetFolderMustExist(bool on) { folderMustExist_ = on; }

    // The chosen name with the default suffix added when it has none. On accepting, the default
    // suffix becomes that of the chosen file type ("*.png": png), when it has one.
    QString WithDefaultSuffix(const QString& path) const;

    void accept() override;

private:
    bool folderMustExist_ = false;
};

} // namespace quillfen
