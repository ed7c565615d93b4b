#pragma once

#include <QFileDialog>

namespace quillfen {

// Qt's own file dialog, which on request refuses a chosen name in a folder that does not exist
// and stays open, as the path-must-exist setting asks; Qt's dialog would accept such a name.
class FolderCheckingFileDialog : public QFileDialog {
public:
    explicit FolderCheckingFileDialog(QWidget* parent = nullptr);

    void SetFolderMustExist(bool on) { folderMustExist_ = on; }
    bool FolderMustExist() const { return folderMustExist_; }

    void accept() override;

private:
    bool folderMustExist_ = false;
};

} // namespace quillfen
