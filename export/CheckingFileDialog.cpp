/*
 * Takes over the confirmation of a save dialog: the typed name is completed with its suffix first,
 * and the folder and overwrite checks run on that result, so the file asked about is the one
 * reported.
 */
#include "export/CheckingFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace quillfen {

CheckingFileDialog::CheckingFileDialog(QWidget* parent) : QFileDialog(parent) {}

QString CheckingFileDialog::WithDefaultSuffix(const QString& path) const {
    // With the default suffix png, "a" becomes "a.png" but "a.b" stays; a dot in a folder's name
    // does not count.
    if (defaultSuffix().isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + defaultSuffix();
}

void CheckingFileDialog::accept() {
    const QString typed = selectedFiles().value(0);
    // Opening dialogs, empty names and folder names (which Qt opens) keep Qt's handling.
    if (acceptMode() != AcceptSave || typed.isEmpty() || QFileInfo(typed).isDir()) {
        QFileDialog::accept();
        return;
    }

    const QString chosen = WithDefaultSuffix(typed);
    const QFileInfo info(chosen);
    if (folderMustExist_ && !info.absoluteDir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("文件夹不存在：\n%1\n请检查路径是否正确。")
                                 .arg(QDir::toNativeSeparators(info.absolutePath())));
        // Returning without accepting leaves the dialog open for another name.
        return;
    }
    if (!testOption(DontConfirmOverwrite) && info.exists() &&
        QMessageBox::warning(
            this, windowTitle(), QStringLiteral("%1 已存在。\n要替换它吗？").arg(info.fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    // QDialog::accept emits neither signal, so both go out here.
    emit fileSelected(chosen);
    emit filesSelected(QStringList{chosen});
    QDialog::accept(); // the checks above replace Qt's
}

} // namespace quillfen
