#include "export/FolderCheckingFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace quillfen {

FolderCheckingFileDialog::FolderCheckingFileDialog(QWidget* parent) : QFileDialog(parent) {}

void FolderCheckingFileDialog::accept() {
    if (folderMustExist_) {
        const QString chosen = selectedFiles().value(0);
        const QFileInfo info(chosen);
        // A name that is a folder makes Qt open it, so only a file name's folder is checked.
        if (!chosen.isEmpty() && !info.isDir() && !info.absoluteDir().exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("文件夹不存在：\n%1\n请检查路径是否正确。")
                                     .arg(QDir::toNativeSeparators(info.absolutePath())));
            return;
        }
    }
    QFileDialog::accept();
}

} // namespace quillfen
