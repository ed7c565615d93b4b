#include "app/CheckingFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include "app/NameOnlyIconProvider.h"
#include "export/PictureFile.h"

namespace quillfen {

namespace {

// The suffix of a file type's last "*.ext" pattern, whether the type is shown with its patterns
// or as its label alone ("PNG图片（*.png）"); empty when it has none.
QString SuffixOfFileType(const QString& type) {
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
    QString suffix;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(type))
        suffix = match.captured(1);
    return suffix;
}

} // namespace

CheckingFileDialog::CheckingFileDialog(QWidget* parent) : QFileDialog(parent) {
    // Qt's own dialog, whose file model takes the provider. One provider for every dialog, kept
    // to the end of the run: the model's background thread may still ask it while a dialog is
    // being destroyed.
    setOption(DontUseNativeDialog, true);
    static NameOnlyIconProvider icons;
    setIconProvider(&icons);
}

QString CheckingFileDialog::WithDefaultSuffix(const QString& path) const {
    if (defaultSuffix().isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + defaultSuffix();
}

void CheckingFileDialog::accept() {
    // The chosen file type's suffix is the default one; Qt adds it to some bare names itself.
    const QString typeSuffix = SuffixOfFileType(selectedNameFilter());
    if (!typeSuffix.isEmpty())
        setDefaultSuffix(typeSuffix);
    const QString typed = selectedFiles().value(0);
    // Opening dialogs, empty names and folder names (which Qt opens) keep Qt's handling.
    if (acceptMode() != AcceptSave || typed.isEmpty() || QFileInfo(typed).isDir()) {
        QFileDialog::accept();
        return;
    }

    const QString chosen = WithDefaultSuffix(typed);
    const QFileInfo info(chosen);
    if (IsUnwrittenPictureType(chosen)) {
        QMessageBox::warning(this, windowTitle(),
                             UnwrittenPictureTypeReason(chosen, QStringLiteral("\n")));
        return;
    }
    if (folderMustExist_ && !info.absoluteDir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("文件夹不存在：\n%1\n请检查路径是否正确。")
                                 .arg(QDir::toNativeSeparators(info.absolutePath())));
        return;
    }
    if (!testOption(DontConfirmOverwrite) && info.exists() &&
        QMessageBox::warning(
            this, windowTitle(), QStringLiteral("%1 已存在。\n要替换它吗？").arg(info.fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    emit fileSelected(chosen);
    emit filesSelected(QStringList{chosen});
    QDialog::accept(); // NOLINT(bugprone-parent-virtual-call): the checks above replace Qt's
}

} // namespace quillfen
