#include "app/CommonDlg.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

#include "app/CheckingFileDialog.h"

namespace quillfen {

namespace {

std::optional<QString> RunModally(QFileDialog& dialog) {
    // The name as the dialog accepted it, with the default suffix added to a bare name; what
    // selectedFiles() gives once the dialog has closed is not always that.
    QString chosen;
    QObject::connect(&dialog, &QFileDialog::fileSelected,
                     [&chosen](const QString& file) { chosen = file; });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (chosen.isEmpty())
        chosen = dialog.selectedFiles().value(0);
    return chosen;
}

} // namespace

QStringList QtNameFilters(const QString& filter) {
    QString trimmed = filter;
    while (!trimmed.isEmpty() && trimmed.back().isSpace())
        trimmed.chop(1);
    const QStringList parts = trimmed.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& label = parts[i];
        QString pattern = parts[i + 1];
        if (label.isEmpty() && pattern.isEmpty())
            break; // the "||" that ends a list
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(label, pattern.simplified());
    }
    return filters;
}

namespace {

const QString kFolderKey = QStringLiteral("SaveDialog/LastFolder");

QSettings UserSettings() {
    return QSettings(QStringLiteral("quillfen"), QStringLiteral("quillfen"));
}

// The folder a dialog starts in when its name field holds no folder: the remembered one while
// it is there, else the user's pictures folder when there is one, else the home folder.
QString DefaultStartFolder() {
    const QString remembered = RememberedFolder();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

} // namespace

QString RememberedFolder() {
    return UserSettings().value(kFolderKey).toString();
}

void SetRememberedFolder(const QString& folder) {
    QSettings settings = UserSettings();
    if (folder.isEmpty())
        settings.remove(kFolderKey);
    else
        settings.setValue(kFolderKey, folder);
}

void CommonDlg::SetRunner(Runner runner) {
    runner_ = std::move(runner);
}

void CommonDlg::ConfigureDialog(QFileDialog& dialog) const {
    // Qt's own dialog everywhere, so that every setting below (the checks on accepting above
    // all) holds whatever platform dialog the desktop would offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The list shows the label alone, as the label already names its pattern.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);

    const bool save = DialogKind == Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save dialog does not apply file-must-exist: a new name is the point of it.
    dialog.setFileMode(!save && FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
    if (auto* checking = dynamic_cast<CheckingFileDialog*>(&dialog))
        checking->SetFolderMustExist(PathMustExist);

    if (!Title.isEmpty())
        dialog.setWindowTitle(Title);

    const QStringList filters = QtNameFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(std::max(FilterIndex, 0), filters.constFirst()));
    }

    QString suffix = DefaultExtension;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);

    // A name with a folder opens the dialog in that folder; otherwise it starts in the initial
    // directory or, without one, in DefaultStartFolder.
    const bool nameHasFolder = QDir::fromNativeSeparators(FileName).contains(QLatin1Char('/'));
    if (!InitialDirectory.isEmpty())
        dialog.setDirectory(InitialDirectory);
    else if (!nameHasFolder)
        dialog.setDirectory(DefaultStartFolder());
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
}

bool CommonDlg::OpenDialog(QWidget* owner) {
    const QPointer<QWidget> focused = QApplication::focusWidget();

    CheckingFileDialog dialog(owner);
    ConfigureDialog(dialog);
    // Modal over the main window, which takes no input meanwhile; Qt centres it over its owner.
    dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

    const std::optional<QString> chosen = runner_ ? runner_(dialog) : RunModally(dialog);

    // The owner is active again, with the keyboard on the control that had it.
    if (focused) {
        focused->window()->activateWindow();
        focused->setFocus(Qt::OtherFocusReason);
    }
    if (!chosen || chosen->isEmpty())
        return false;
    FileName = *chosen;
    SetRememberedFolder(QFileInfo(FileName).absolutePath());
    return true;
}

} // namespace quillfen
